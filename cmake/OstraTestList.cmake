# Writes the CTest entries of one GoogleTest program (run as a script after the program is linked,
# from ostra_tests in cmake/Ostra.cmake).
#
# Each suite of the program is one CTest entry that runs the suite's tests in one process
# (--gtest_filter=Suite.*): a program with sanitizers takes about half a second to start, and one
# process per test cost more than most tests. Suites of fewer than SHARED tests share an entry
# with the suites listed after them, up to SHARED tests an entry, named by their names joined
# with "+" (`ctest -R Suite` still finds it): a start cost more than most small suites' tests.
# Tests whose full names match ALONE (the regexes given to ostra_test_properties: long tests,
# tests with labels) keep an entry of their own, and their suite's entry leaves them out; such a
# suite's entry is its own.
#
# Input: EXE (the program), WORKDIR (where its tests run), OUT (the script to write), ALONE (a
# regex, may be empty), PREFIX (the name of the CMake list of entries, <program>_TESTS), SHARED
# (tests an entry of small suites holds; 0 or 1: an entry per suite).

execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  # Parameterised tests carry a comment: "  Name/0  # GetParam() = 4".
  string(REGEX REPLACE "  +#.*$" "" line "${line}")
  if(line MATCHES "^  +(.+)$")
    set(name "${suite}.${CMAKE_MATCH_1}")
    if(NOT ALONE STREQUAL "" AND name MATCHES "${ALONE}")
      list(APPEND alone_${suite_id} "${name}")
    else()
      math(EXPR count_${suite_id} "${count_${suite_id}} + 1")
    endif()
  elseif(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" suite_id)
    list(APPEND suites "${suite}")
    set(count_${suite_id} 0)
    set(alone_${suite_id})
  endif()
endforeach()

set(script "")
set(entries)
macro(entry name filter timeout cost)
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${timeout} COST ${cost})\n")
  list(APPEND entries "${name}")
endmacro()
# One entry for suites (names and gtest filters) holding count tests.
macro(suites_entry names filters count)
  # A hang is still caught; an entry of many tests gets time for each.
  math(EXPR timeout "240 + 60 * ${count}")
  if(timeout GREATER 3600)
    set(timeout 3600)
  endif()
  list(JOIN ${names} "+" joined_names)
  list(JOIN ${filters} ":" joined_filters)
  # A fresh build has no times measured: the entries with most tests start first, so that none
  # ends the run alone.
  entry("${joined_names}" "${joined_filters}" ${timeout} ${count})
endmacro()
if(NOT SHARED)
  set(SHARED 0)
endif()
set(shared_names)
set(shared_filters)
set(shared_count 0)
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" suite_id)
  foreach(name IN LISTS alone_${suite_id})
    entry("${name}" "${name}" 300 0)
  endforeach()
  set(count ${count_${suite_id}})
  if(count GREATER 0 AND NOT alone_${suite_id} AND count LESS SHARED)
    list(APPEND shared_names "${suite}")
    list(APPEND shared_filters "${suite}.*")
    math(EXPR shared_count "${shared_count} + ${count}")
    if(NOT shared_count LESS SHARED)
      suites_entry(shared_names shared_filters ${shared_count})
      set(shared_names)
      set(shared_filters)
      set(shared_count 0)
    endif()
  elseif(count GREATER 0)
    set(filter "${suite}.*")
    if(alone_${suite_id})
      list(JOIN alone_${suite_id} ":" left_out)
      string(APPEND filter ":-${left_out}")
    endif()
    set(names "${suite}")
    set(filters "${filter}")
    suites_entry(names filters ${count})
  endif()
endforeach()
if(shared_count GREATER 0)
  suites_entry(shared_names shared_filters ${shared_count})
endif()
string(REPLACE ";" "]==] [==[" quoted "${entries}")
string(APPEND script "set(${PREFIX} [==[${quoted}]==])\n")
file(WRITE "${OUT}" "${script}")
