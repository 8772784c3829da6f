# Checks that every program carries the version resource of the project: FileVersion and
# ProductVersion VERSION, ProductName "Kelvra", and its own OriginalFilename.
#   cmake -DVERSION=1.2.3 "-DIMAGES=A.exe;B.exe" -P check_version_resources.cmake
cmake_minimum_required(VERSION 3.25)

# The hexadecimal digits of TEXT in UTF-16LE (ASCII only).
function(utf16_hex text out)
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(image ${IMAGES})
    get_filename_component(name "${image}" NAME)
    file(READ "${image}" content HEX)
    # In the resource each key is a UTF-16 text, zero-terminated and padded to four bytes,
    # followed by its value, zero-terminated.
    foreach(pair "FileVersion;${VERSION}" "ProductVersion;${VERSION}" "ProductName;Kelvra"
                 "OriginalFilename;${name}")
        list(GET pair 0 key)
        list(GET pair 1 wanted)
        utf16_hex("${key}" key_hex)
        utf16_hex("${wanted}" wanted_hex)
        if(NOT content MATCHES "${key_hex}(0000)+${wanted_hex}0000")
            list(APPEND problems "${name}: no ${key} \"${wanted}\"")
        endif()
    endforeach()
endforeach()
if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    message(FATAL_ERROR "check_version_resources:\n  ${problems}")
endif()
list(LENGTH IMAGES count)
message(STATUS "check_version_resources: ${count} programs carry version ${VERSION}")
