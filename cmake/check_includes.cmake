# Checks that the project's own includes run one way only:
#   os <- base <- hardware, platform, osd <- controller <- app
# that the two operating-system backends see only the boundary (os) and base, and that inside
# the simulated backend the boundary's services (os/sim/boundary) are built over the virtual
# machine (os/sim/machine) and not the other way round.
#   cmake -DSOURCE_ROOT=<dir holding the layer folders> -P check_includes.cmake
# Prints every include that breaks the rule and fails when there is one.

cmake_minimum_required(VERSION 3.25)

# The layers each layer may include, itself included.
set(allowed_os os)
set(allowed_os/sim/machine os/sim/machine os base)
set(allowed_os/sim/boundary os/sim/boundary os/sim/machine os base)
set(allowed_os/win32 os/win32 os base)
set(allowed_base base os)
set(allowed_hardware hardware base os)
set(allowed_platform platform base os)
set(allowed_osd osd base os)
set(allowed_controller controller hardware platform osd base os)
set(allowed_app app controller hardware platform osd base os)

# The machine files that see the boundary's services, each for its reason: the machine holds
# every process's services; the audio endpoint checks its callers' COM apartments; the WMI
# service hands out WMI objects; the WMI service and the mutex namespace wait with the
# synchronisation services' deadline. No other machine file may include os/sim/boundary.
set(machine_files_seeing_boundary
    os/sim/machine/virtual_machine.h
    os/sim/machine/virtual_audio_endpoint.h
    os/sim/machine/virtual_wmi_service.h
    os/sim/machine/virtual_wmi_service.cpp
    os/sim/machine/virtual_mutex_namespace.cpp)

# The layer of a path relative to the source root: its first folder, or os/win32,
# os/sim/machine and os/sim/boundary (a file directly under os/sim lies in no layer).
function(layer_of path out)
    if(path MATCHES "^os/sim/(machine|boundary)/")
        set(${out} "os/sim/${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(path MATCHES "^os/(sim|win32)/")
        set(${out} "os/${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(path MATCHES "^([^/]+)/")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_ROOT}")
    message(FATAL_ERROR "check_includes: no source root ${SOURCE_ROOT}")
endif()
file(GLOB_RECURSE sources RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.cpp")
set(broken 0)
foreach(source ${sources})
    layer_of("${source}" layer)
    if(NOT DEFINED allowed_${layer})
        message(SEND_ERROR "check_includes: ${source} lies in no known layer")
        math(EXPR broken "${broken} + 1")
        continue()
    endif()
    set(allowed ${allowed_${layer}})
    if(source IN_LIST machine_files_seeing_boundary)
        list(APPEND allowed os/sim/boundary)
    endif()
    file(STRINGS "${SOURCE_ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
        layer_of("${included}" target)
        if(NOT target IN_LIST allowed)
            message(SEND_ERROR "check_includes: ${source} (${layer}) includes ${included}")
            math(EXPR broken "${broken} + 1")
        endif()
    endforeach()
endforeach()
if(broken GREATER 0)
    message(FATAL_ERROR "check_includes: ${broken} include(s) break the layer rule")
endif()
message(STATUS "check_includes: every include of ${SOURCE_ROOT} follows the layer rule")
