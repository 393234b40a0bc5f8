# Included by CTest (a test-include file of tests/): registers the unit-test programs' rows, one
# row per GoogleTest suite, which runs the suite's cases in one process ("--gtest_filter=SUITE.*").
# A process start costs about as much as a short case, and a row per case started thousands of
# them. The suites of QUARN_UNIT_CASE_ROWS hold state of the process by design (the trace
# libraries' slots, which are never reused; the profile's counters; the channel a case switches
# off for good): each of their cases gets a row, and so a process, of its own.
#
# A program's suites are listed once with --gtest_list_tests and kept beside it until it is built
# again. A row whose cases skipped counts as skipped (it passes no case it did not run). A program
# that is not built, or does not list its tests, gives a failing row that says so; two programs
# with one suite name give a failing row too (rows are named by suite).
#
# Set by the including file: QUARN_UNIT_PROGRAMS (entries "PROGRAM|WORKING_DIRECTORY"),
# QUARN_UNIT_ENVIRONMENT, QUARN_UNIT_TIMEOUT, QUARN_UNIT_CASE_ROWS.

# A listing is made again when its program, this file or the including one (the case-row suites)
# is newer.
set(_rules ${CMAKE_CURRENT_LIST_FILE} ${QUARN_UNIT_ROWS_INCLUDE})
set(_seen_suites "")
foreach(_entry ${QUARN_UNIT_PROGRAMS})
  string(REPLACE "|" ";" _fields "${_entry}")
  list(GET _fields 0 _exe)
  list(GET _fields 1 _wd)
  get_filename_component(_program ${_exe} NAME)
  if(NOT EXISTS ${_exe})
    add_test(${_program}_NOT_BUILT sh -c "echo '${_exe} is not built: build its target, ${_program}'; exit 1")
    continue()
  endif()
  set(_listing ${_exe}.suites)
  set(_stale FALSE)
  foreach(_source ${_exe} ${_rules})
    if(NOT EXISTS ${_listing} OR ${_source} IS_NEWER_THAN ${_listing})
      set(_stale TRUE)
    endif()
  endforeach()
  if(_stale)
    execute_process(COMMAND ${_exe} --gtest_list_tests WORKING_DIRECTORY ${_wd}
                    OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      string(REGEX REPLACE "[^A-Za-z0-9 _./:=-]" " " _err "${_err}")
      add_test(${_program}_NOT_LISTED sh -c "echo '${_exe} --gtest_list_tests failed, status ${_status}: ${_err}'; exit 1")
      continue()
    endif()
    # A suite's line is its name and a dot at the start of a line (a parameterised suite's is
    # followed by a comment); its cases are the indented lines below it.
    set(_rows "")
    set(_suite "")
    set(_case_rows -1)
    # Comments (a parameter's printed value) go first, and the characters that would split or
    # bracket a list element.
    string(REGEX REPLACE "#[^\n]*" "" _out "${_out}")
    string(REGEX REPLACE "[][;]" "" _out "${_out}")
    string(REPLACE "\n" ";" _lines "${_out}")
    foreach(_line ${_lines})
      string(STRIP "${_line}" _text)
      if(_line MATCHES "^[A-Za-z0-9_/]+\\.")
        string(REGEX REPLACE "\\.$" "" _suite "${_text}")
        list(FIND QUARN_UNIT_CASE_ROWS "${_suite}" _case_rows)
        if(_case_rows EQUAL -1)
          list(APPEND _rows "${_suite}")
        endif()
      elseif(_line MATCHES "^  [A-Za-z0-9_/]+" AND NOT _case_rows EQUAL -1)
        list(APPEND _rows "${_suite}.${_text}")
      endif()
    endforeach()
    file(WRITE ${_listing} "${_rows}")
  endif()
  file(READ ${_listing} _rows)
  foreach(_row ${_rows})
    string(REGEX REPLACE "\\..*" "" _suite "${_row}")
    if(_row STREQUAL _suite)
      list(FIND _seen_suites "${_suite}" _seen)
      if(NOT _seen EQUAL -1)
        add_test(${_program}.${_suite}_NAME_TAKEN
                 sh -c "echo 'suite ${_suite} of ${_program} has the name of another program suite: rename one'; exit 1")
        continue()
      endif()
      list(APPEND _seen_suites ${_suite})
      set(_filter "${_suite}.*")
    else()
      set(_filter "${_row}")
    endif()
    add_test(${_row} ${_exe} --gtest_filter=${_filter})
    set_tests_properties(${_row} PROPERTIES WORKING_DIRECTORY ${_wd} ENVIRONMENT "${QUARN_UNIT_ENVIRONMENT}"
                         TIMEOUT ${QUARN_UNIT_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endforeach()
