# Runs the panel tests once per schedule seed, FIRST to LAST, and fails naming every seed whose
# run failed (KELVRA_SCHEDULE_SEED=N replays it). Called as
#   cmake -DTESTS=<kelvra_tests> -DFILTER=<gtest filter> -DFIRST=1 -DLAST=N -P run_seeded_tests.cmake
foreach(required TESTS FILTER FIRST LAST)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "run_seeded_tests: ${required} is not set")
    endif()
endforeach()

set(failed "")
foreach(seed RANGE ${FIRST} ${LAST})
    set(ENV{KELVRA_SCHEDULE_SEED} ${seed})
    execute_process(COMMAND "${TESTS}" "--gtest_filter=${FILTER}" --gtest_brief=1
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message("schedule seed ${seed} failed:\n${output}")
        list(APPEND failed ${seed})
    endif()
endforeach()
math(EXPR count "${LAST} - ${FIRST} + 1")
if(failed)
    message(FATAL_ERROR "schedule seeds failed: ${failed} (of ${count} run)")
endif()
message("schedule seeds ${FIRST} to ${LAST}: all ${count} passed")
