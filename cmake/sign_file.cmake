# Signs one Windows program or package in place with Authenticode (Debian's osslsigncode), with
# the certificate and key the build was given, and a time stamp when a server is named.
#   cmake -DOSSLSIGNCODE=TOOL -DCERT=cert.pem -DKEY=key.pem -DFILE=Kelvra.exe
#         [-DTIMESTAMP_URL=http://...] -P sign_file.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required OSSLSIGNCODE CERT KEY FILE)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "sign_file: ${required} is not set")
    endif()
endforeach()

set(timestamp "")
if(DEFINED TIMESTAMP_URL AND NOT TIMESTAMP_URL STREQUAL "")
    set(timestamp -ts "${TIMESTAMP_URL}")
endif()
set(signed "${FILE}.signed")
file(REMOVE "${signed}")
execute_process(
    COMMAND "${OSSLSIGNCODE}" sign -certs "${CERT}" -key "${KEY}" -n Kelvra -h sha256 ${timestamp}
            -in "${FILE}" -out "${signed}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "sign_file: ${FILE} not signed:\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
