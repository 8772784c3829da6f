# Builds the Windows Installer package of Kelvra with wixl from packaging/Kelvra.wxs: the panel's
# files from DIST_DIR, the vendor's kernel driver files from DRIVER_DIR when one is given, and
# the package's installation steps SETUP_PROGRAM (kelvra-setup.exe, into its Binary table); then
# msibuild adds what wixl does not write (packaging/wixl_additions.sql).
#   cmake -DVERSION=1.2.3 -DARCH=x64|x86 -DDIST_DIR=DIR [-DDRIVER_DIR=DIR]
#         -DSETUP_PROGRAM=kelvra-setup.exe -DOUTPUT=FILE.msi [-DWIXL=wixl] [-DMSIBUILD=msibuild]
#         -P build_msi.cmake
# Run by the msi target of the cross builds; tools/wine-msi.sh runs it for its test packages.
cmake_minimum_required(VERSION 3.25)

foreach(required VERSION ARCH DIST_DIR SETUP_PROGRAM OUTPUT)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "build_msi: ${required} must be set")
    endif()
endforeach()
if(NOT ARCH MATCHES "^(x64|x86)$")
    message(FATAL_ERROR "build_msi: ARCH is x64 or x86, not ${ARCH}")
endif()
if(NOT WIXL)
    set(WIXL wixl)
endif()
if(NOT MSIBUILD)
    set(MSIBUILD msibuild)
endif()
if(NOT EXISTS "${SETUP_PROGRAM}")
    message(FATAL_ERROR "build_msi: ${SETUP_PROGRAM} is missing")
endif()
# One upgrade code for every Kelvra package, of both architectures: a panel holds one Kelvra.
set(upgrade_code af0cb0f8-1a48-4276-b7be-e5e370234414)
get_filename_component(packaging "${CMAKE_CURRENT_LIST_DIR}/../packaging" ABSOLUTE)
get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
get_filename_component(output_name "${OUTPUT}" NAME_WE)
set(work "${output_dir}/${output_name}.wixl")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# wixl takes its sources relative to the folder it runs in: everything the package holds is
# gathered into the work folder first.
foreach(file Kelvra.exe Settings.ini Up.PNG Down.PNG screen_off.PNG Brightness.PNG)
    if(NOT EXISTS "${DIST_DIR}/${file}")
        message(FATAL_ERROR "build_msi: ${DIST_DIR}/${file} is missing")
    endif()
    file(COPY "${DIST_DIR}/${file}" DESTINATION "${work}/dist")
endforeach()
file(COPY_FILE "${SETUP_PROGRAM}" "${work}/kelvra-setup.exe")

# The checksum that the package records for its Settings.ini, computed as kelvra-setup computes
# it for the file on the panel: FNV-1a, 32 bits, over the bytes.
file(READ "${work}/dist/Settings.ini" settings_hex HEX)
string(LENGTH "${settings_hex}" hex_length)
set(checksum 2166136261)
set(position 0)
while(position LESS hex_length)
    string(SUBSTRING "${settings_hex}" ${position} 2 byte_hex)
    math(EXPR byte "0x${byte_hex}")
    math(EXPR checksum "((${checksum} ^ ${byte}) * 16777619) & 0xFFFFFFFF")
    math(EXPR position "${position} + 2")
endwhile()
math(EXPR checksum "${checksum}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" checksum "${checksum}")
string(LENGTH "${checksum}" checksum_length)
while(checksum_length LESS 8)
    string(PREPEND checksum "0")
    math(EXPR checksum_length "${checksum_length} + 1")
endwhile()
string(TOLOWER "${checksum}" checksum)

# The driver files: one component each, with a GUID fixed by architecture and file name, so
# that every version of the package installs them as the same components.
set(driver_components "")
if(DRIVER_DIR)
    if(NOT IS_DIRECTORY "${DRIVER_DIR}")
        message(FATAL_ERROR "build_msi: the driver folder ${DRIVER_DIR} does not exist")
    endif()
    file(GLOB drivers LIST_DIRECTORIES false "${DRIVER_DIR}/*")
    if(NOT drivers)
        message(FATAL_ERROR "build_msi: the driver folder ${DRIVER_DIR} is empty")
    endif()
    list(SORT drivers)
    if(ARCH STREQUAL "x64")
        set(win64 yes)
    else()
        set(win64 no)
    endif()
    set(index 0)
    foreach(driver ${drivers})
        get_filename_component(name "${driver}" NAME)
        string(TOUPPER "${name}" upper_name)
        string(UUID guid NAMESPACE ${upgrade_code}
               NAME "driver file ${ARCH} ${upper_name}" TYPE SHA1)
        string(APPEND driver_components
            "      <Component Id=\"Driver${index}\" Guid=\"${guid}\" Win64=\"${win64}\">\n"
            "        <File Id=\"DriverFile${index}\" Name=\"${name}\" Source=\"drivers/${name}\" KeyPath=\"yes\"/>\n"
            "      </Component>\n")
        file(COPY "${driver}" DESTINATION "${work}/drivers")
        math(EXPR index "${index} + 1")
    endforeach()
endif()
set(driver_refs "")
if(driver_components)
    string(REGEX MATCHALL "Component Id=\"Driver[0-9]+\"" ids "${driver_components}")
    foreach(id ${ids})
        string(REGEX REPLACE "Component Id=(\"Driver[0-9]+\")" "      <ComponentRef Id=\\1/>\n"
               ref "${id}")
        string(APPEND driver_refs "${ref}")
    endforeach()
endif()
file(WRITE "${work}/drivers.wxs"
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- Written by cmake/build_msi.cmake: the vendor's driver files. -->\n"
    "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
    "  <Fragment>\n"
    "    <DirectoryRef Id=\"INSTALLDIR\">\n${driver_components}    </DirectoryRef>\n"
    "    <ComponentGroup Id=\"DriverFiles\">\n${driver_refs}    </ComponentGroup>\n"
    "  </Fragment>\n"
    "</Wix>\n")

execute_process(
    COMMAND "${WIXL}" -a ${ARCH} -D Version=${VERSION} -D Arch=${ARCH} -D DistDir=dist
            -D UpgradeCode=${upgrade_code} -D SettingsChecksum=${checksum}
            -D SetupProgram=kelvra-setup.exe
            -o "${OUTPUT}" "${packaging}/Kelvra.wxs" drivers.wxs
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
# wixl warns about what it ignores; the package uses none of it, so any other line is news.
string(REGEX REPLACE "[^\n]*GLib-GObject-WARNING[^\n]*\n?" "" output "${output}")
string(STRIP "${output}" output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "build_msi: wixl failed (${result}):\n${output}")
endif()
if(output)
    message(WARNING "build_msi: wixl said:\n${output}")
endif()

# What wixl does not write: one statement a line of wixl_additions.sql, comments left out.
string(TOUPPER "{${upgrade_code}}" UPGRADE_CODE)
file(STRINGS "${packaging}/wixl_additions.sql" lines)
set(queries "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
        continue()
    endif()
    string(CONFIGURE "${line}" query @ONLY)
    list(APPEND queries -q "${query}")
endforeach()
execute_process(
    COMMAND "${MSIBUILD}" "${OUTPUT}" ${queries}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "build_msi: msibuild failed (${result}) on wixl_additions.sql:\n${output}")
endif()
message(STATUS "build_msi: ${OUTPUT} (${VERSION}, ${ARCH}, Settings.ini checksum ${checksum})")
