# Checks that every file carries a valid Authenticode signature made with the build's
# certificate (osslsigncode verify against it as the trusted root).
#   cmake -DOSSLSIGNCODE=TOOL -DCERT=cert.pem "-DFILES=A.exe;B.msi" -P check_signatures.cmake
cmake_minimum_required(VERSION 3.25)

set(unsigned 0)
foreach(file IN LISTS FILES)
    execute_process(
        COMMAND "${OSSLSIGNCODE}" verify -CAfile "${CERT}" -in "${file}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message("${file}: no valid signature of the build's certificate:\n${output}")
        math(EXPR unsigned "${unsigned} + 1")
    endif()
endforeach()
list(LENGTH FILES count)
if(unsigned GREATER 0)
    message(FATAL_ERROR "check_signatures: ${unsigned} of ${count} files not signed")
endif()
message("check_signatures: ${count} files signed")
