# Read by CTest (through a test program's include file) before it runs anything: registers the
# program as a few CTest tests, each one process running a group of whole suites (or a slice of a
# large suite), so that a sanitized Qt program starts tens of times instead of once per test.
# The list of tests is asked of the program once per build of it and kept beside it.
#
# Set by the include file: FL_EXE, FL_PROGRAM, FL_GROUP_SIZE, FL_LABELS, FL_ENV, FL_TIMEOUT, FL_WORKDIR,
# FL_LAUNCHER (a command that runs the program, or empty).

if(NOT EXISTS "${FL_EXE}")
  add_test("${FL_PROGRAM}:NOT_BUILT" ${FL_LAUNCHER} "${FL_EXE}")
  set_tests_properties("${FL_PROGRAM}:NOT_BUILT" PROPERTIES LABELS "${FL_LABELS}")
  return()
endif()

set(list_file "${FL_EXE}.tests")
if(NOT EXISTS "${list_file}" OR "${FL_EXE}" IS_NEWER_THAN "${list_file}")
  # CTest reads this file without CMAKE_COMMAND set: the environment is set here instead, and put
  # back afterwards, since the tests CTest starts inherit it.
  set(had_platform FALSE)
  if(DEFINED ENV{QT_QPA_PLATFORM})
    set(had_platform TRUE)
    set(old_platform "$ENV{QT_QPA_PLATFORM}")
  endif()
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(
    COMMAND "${FL_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${FL_WORKDIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE rc
    TIMEOUT 120)
  if(had_platform)
    set(ENV{QT_QPA_PLATFORM} "${old_platform}")
  else()
    unset(ENV{QT_QPA_PLATFORM})
  endif()
  if(NOT rc EQUAL 0)
    # The program could not list its tests: it runs whole in one process under a name that says
    # so, and fails there with whatever stopped the listing.
    add_test("${FL_PROGRAM}:LIST_FAILED" ${FL_LAUNCHER} "${FL_EXE}")
    set_tests_properties("${FL_PROGRAM}:LIST_FAILED" PROPERTIES
      LABELS "${FL_LABELS}" TIMEOUT ${FL_TIMEOUT} WORKING_DIRECTORY "${FL_WORKDIR}" ENVIRONMENT "${FL_ENV}")
    return()
  endif()
  # One line per test: "Suite.Name"; disabled tests are left to the program itself.
  set(out "")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
      set(test "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT test MATCHES "^DISABLED_")
        string(APPEND out "${suite}.${test}\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${list_file}" "${out}")
endif()

file(STRINGS "${list_file}" tests)

# Groups of at least FL_GROUP_SIZE tests, closed at a suite's end; a suite larger than that is cut
# into slices of FL_GROUP_SIZE so that one slow suite does not hold up the end of a parallel run.
set(groups "")
set(group_filter "")
set(group_first "")
set(group_count 0)
set(group_index 0)
set(prev_suite "")
set(suite_tests "")

macro(fl_flush_suite)
  if(NOT prev_suite STREQUAL "")
    list(LENGTH suite_tests n)
    set(remaining ${suite_tests})
    while(n GREATER 0)
      if(group_first STREQUAL "")
        set(group_first "${prev_suite}")
      endif()
      math(EXPR room "${FL_GROUP_SIZE} - ${group_count}")
      if(n LESS_EQUAL room AND remaining STREQUAL suite_tests)
        # The whole suite fits.
        list(APPEND group_filter "${prev_suite}.*")
        math(EXPR group_count "${group_count} + ${n}")
        set(n 0)
      else()
        if(room LESS 1)
          set(room 1)
        endif()
        if(n LESS room)
          set(room ${n})
        endif()
        list(SUBLIST remaining 0 ${room} take)
        if(room LESS n)
          list(SUBLIST remaining ${room} -1 remaining)
        else()
          # The last slice: SUBLIST refuses a start index at the list's end.
          set(remaining "")
        endif()
        foreach(t IN LISTS take)
          list(APPEND group_filter "${prev_suite}.${t}")
        endforeach()
        math(EXPR group_count "${group_count} + ${room}")
        math(EXPR n "${n} - ${room}")
      endif()
      if(group_count GREATER_EQUAL FL_GROUP_SIZE)
        fl_flush_group()
      endif()
    endwhile()
  endif()
endmacro()

macro(fl_flush_group)
  if(group_count GREATER 0)
    math(EXPR group_index "${group_index} + 1")
    if(group_index LESS 10)
      set(num "0${group_index}")
    else()
      set(num "${group_index}")
    endif()
    set(name "${FL_PROGRAM}:${num}:${group_first}")
    string(JOIN ":" filter ${group_filter})
    add_test("${name}" ${FL_LAUNCHER} "${FL_EXE}" "--gtest_filter=${filter}")
    set_tests_properties("${name}" PROPERTIES
      LABELS "${FL_LABELS}" TIMEOUT ${FL_TIMEOUT} WORKING_DIRECTORY "${FL_WORKDIR}"
      ENVIRONMENT "${FL_ENV}")
    if(FL_LABELS MATCHES "(^|;)x11(;|$)")
      # Mostly waiting on other processes: started first, they fill the gaps of a parallel run
      # instead of holding up its end.
      set_tests_properties("${name}" PROPERTIES COST 100)
    endif()
    set(group_filter "")
    set(group_first "")
    set(group_count 0)
  endif()
endmacro()

foreach(full IN LISTS tests)
  string(FIND "${full}" "." dot)
  string(SUBSTRING "${full}" 0 ${dot} suite)
  math(EXPR after "${dot} + 1")
  string(SUBSTRING "${full}" ${after} -1 test)
  if(NOT suite STREQUAL prev_suite)
    fl_flush_suite()
    set(prev_suite "${suite}")
    set(suite_tests "")
  endif()
  list(APPEND suite_tests "${test}")
endforeach()
fl_flush_suite()
fl_flush_group()
