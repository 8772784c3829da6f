# Runs one scenario script through kelvra-sim and compares what it prints with the file beside
# it: NAME.kss gives NAME.expected (standard output, byte for byte) and, when present,
# NAME.stderr (standard error). Called as
#   cmake -DSIM=<kelvra-sim> -DSCENARIO=<NAME.kss> -P run_scenario.cmake
# Header comments of the script steer the run:
#   # options: --settings custom.ini --session 2   (command-line options, files relative to
#                                                  the script's directory)
#   # exit: 2                                      (the expected exit code, 0 when absent)
if(NOT SIM OR NOT SCENARIO)
    message(FATAL_ERROR "run_scenario.cmake needs -DSIM=<kelvra-sim> and -DSCENARIO=<script>")
endif()

get_filename_component(directory "${SCENARIO}" DIRECTORY)
get_filename_component(name "${SCENARIO}" NAME_WE)
file(READ "${SCENARIO}" script)

set(options "")
if(script MATCHES "(^|\n)# options:([^\n]*)")
    separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_2}")
endif()
set(expected_exit 0)
if(script MATCHES "(^|\n)# exit: *([0-9]+)")
    set(expected_exit "${CMAKE_MATCH_2}")
endif()

execute_process(
    # By its file name, so that its errors name it as FILE:LINE whatever the build's path.
    COMMAND "${SIM}" ${options} "${name}.kss"
    WORKING_DIRECTORY "${directory}"
    OUTPUT_VARIABLE actual_out
    ERROR_VARIABLE actual_err
    RESULT_VARIABLE actual_exit)

set(failures "")

# Shows the difference with diff -u when the host has it, else both texts whole.
function(report_difference what expected_file actual_text)
    set(actual_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.${what}.actual")
    file(WRITE "${actual_file}" "${actual_text}")
    find_program(DIFF diff)
    if(DIFF)
        execute_process(COMMAND "${DIFF}" -u "${expected_file}" "${actual_file}"
                        OUTPUT_VARIABLE difference)
        message("${what} of ${name} differs from ${expected_file}:\n${difference}")
    else()
        file(READ "${expected_file}" expected_text)
        message("${what} of ${name} differs.\n--- expected\n${expected_text}\n"
                "--- actual (${actual_file})\n${actual_text}")
    endif()
endfunction()

set(expected_out_file "${directory}/${name}.expected")
if(NOT EXISTS "${expected_out_file}")
    message(FATAL_ERROR "missing ${expected_out_file}; standard output was:\n${actual_out}")
endif()
file(READ "${expected_out_file}" expected_out)
if(NOT actual_out STREQUAL expected_out)
    report_difference(stdout "${expected_out_file}" "${actual_out}")
    list(APPEND failures "standard output")
endif()

set(expected_err_file "${directory}/${name}.stderr")
if(EXISTS "${expected_err_file}")
    file(READ "${expected_err_file}" expected_err)
    if(NOT actual_err STREQUAL expected_err)
        report_difference(stderr "${expected_err_file}" "${actual_err}")
        list(APPEND failures "standard error")
    endif()
elseif(NOT actual_err STREQUAL "")
    message("standard error of ${name}:\n${actual_err}")
endif()

if(NOT actual_exit STREQUAL expected_exit)
    message("exit code of ${name}: ${actual_exit}, expected ${expected_exit}")
    list(APPEND failures "exit code")
endif()

if(failures)
    list(JOIN failures ", " failure_text)
    message(FATAL_ERROR "scenario ${name} failed: ${failure_text}")
endif()
