# Run after a test program links (cmake -P): one CTest test for each of its
# test suites, named <PREFIX>.<suite>, that runs the suite's cases in one
# process. A sanitized test process costs about a tenth of a second of
# processor time to start and to scan for leaks at its exit, more than most
# cases take, so a process per case cost more than the cases did.
#
#   TEST_EXECUTABLE  the program          TEST_EXECUTOR  its launcher, if any
#   TEST_WORKING_DIR where it runs        CTEST_FILE     the file written
#   TEST_PREFIX      the tests' prefix    TEST_EXCLUDE   gtest patterns left out
#   TEST_TIMEOUT     the bound of a case  TEST_LABELS    labels of every test
#   TEST_COST        the cost of a case   TEST_ENVIRONMENT one NAME=value
#   TEST_DISCOVERY_TIMEOUT  the bound of the listing
#
# A suite is bounded by the case bound for each of its cases, up to three:
# long enough for a suite of slow cases, short enough that a hung case
# ends the run soon. Its cost (ctest -j starts the costly tests first when
# it has no record of times yet) is the case cost times its cases.

set(filter "")
if(TEST_EXCLUDE)
  set(filter "--gtest_filter=-${TEST_EXCLUDE}")
endif()
execute_process(
  COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" --gtest_list_tests ${filter}
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listingErr
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n"
                      "${listing}\n${listingErr}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # A typed or parameterised suite or case ends in a "# ..." comment.
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^  +([^ ]+)$")
    if(suite)
      math(EXPR "cases_${suite}" "${cases_${suite}} + 1")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT DEFINED "cases_${suite}")
      list(APPEND suites "${suite}")
      set("cases_${suite}" 0)
    endif()
  endif()
endforeach()

set(out "")
foreach(suite IN LISTS suites)
  set(n ${cases_${suite}})
  if(n EQUAL 0)
    continue()
  endif()
  set(bounded ${n})
  if(bounded GREATER 3)
    set(bounded 3)
  endif()
  math(EXPR timeout "${TEST_TIMEOUT} * ${bounded}")
  math(EXPR cost "${TEST_COST} * ${n}")
  set(caseFilter "${suite}.*")
  if(TEST_EXCLUDE)
    string(APPEND caseFilter "-${TEST_EXCLUDE}")
  endif()
  set(name "${TEST_PREFIX}.${suite}")
  set(command "")
  foreach(word IN LISTS TEST_EXECUTOR)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  string(APPEND out
    "add_test([==[${name}]==]${command} [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${caseFilter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " TIMEOUT ${timeout} COST ${cost} ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]")
  if(TEST_LABELS)
    string(APPEND out " LABELS [==[${TEST_LABELS}]==]")
  endif()
  string(APPEND out ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${out}")
