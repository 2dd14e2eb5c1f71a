# Writes one CTest entry per test suite of a GoogleTest program (run after each link of it): a
# process per suite instead of per test keeps the start-up cost of the program (and of the
# sanitizer runtime) from growing with the number of tests. Each entry runs its suite with
# --gtest_brief=1, so a failure shows only the failing tests' output. A suite listed in the COSTS
# table gets its cost (column SANITIZED 0: plain build, 1: sanitized), which makes ctest start it early.
#   -D TEST_EXE=... -D OUT=... -D TIMEOUT=... -D COSTS=... -D SANITIZED=0|1
execute_process(COMMAND "${TEST_EXE}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc
                ERROR_QUIET TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed (${rc})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
# suite name -> seconds in this build (lines "suite plain sanitized"; "#" starts a comment)
file(STRINGS "${COSTS}" cost_lines REGEX "^[^#]")
foreach(line IN LISTS cost_lines)
  if(line MATCHES "^([^ ]+) +([0-9-]+) +([0-9-]+) *$")
    if(SANITIZED)
      set(seconds "${CMAKE_MATCH_3}")
    else()
      set(seconds "${CMAKE_MATCH_2}")
    endif()
    if(NOT seconds STREQUAL "-")
      set("cost_of_${CMAKE_MATCH_1}" "${seconds}")
    endif()
  else()
    message(FATAL_ERROR "${COSTS}: a line is not 'suite plain sanitized': ${line}")
  endif()
endforeach()
set(content "# Generated from ${TEST_EXE} --gtest_list_tests\n")
foreach(line IN LISTS lines)
  # suite lines start in column 0 and end the name with '.'; test lines are indented
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content
           "add_test([=[${suite}]=] [=[${TEST_EXE}]=] [=[--gtest_filter=${suite}.*]=] --gtest_brief=1)\n"
           "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT})\n")
    if(DEFINED "cost_of_${suite}")
      string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES COST ${cost_of_${suite}})\n")
    endif()
    # Death tests provoke sanitizer reports on purpose, and symbolizing each report's stacks (every
    # dying child reads the program's debug info afresh) took most of their time. Their reports show
    # module offsets instead (llvm-symbolizer --obj=PROGRAM OFFSET turns one into a source line).
    if(suite MATCHES "DeathTest$")
      string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT ASAN_OPTIONS=symbolize=0)\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${content}")
