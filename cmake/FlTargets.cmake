# Helpers shared by every subsystem folder.

# Precompiled headers, one per library and test program: the Qt and standard headers nearly every
# file includes cost about half of each compile. Widget headers only where the target links Qt
# Widgets. A header here must stay one that any file may include first.
option(FL_PCH "Precompile the common Qt and standard headers of each library and test program" ON)
set(FL_PCH_CORE <QByteArray> <QString> <QStringList> <QList> <QHash> <QObject> <QFile> <QFileInfo>
    <QDir> <QBuffer> <QDateTime> <QIODevice> <array> <cstdint> <functional> <memory> <vector>)
set(FL_PCH_WIDGETS <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QBoxLayout>)

#
# With GCC, targets of one kind share one header built by a small host target: GCC takes a header
# built for another target as long as the macros it uses agree (the targets differ only in macros
# of their own, which the Qt and test headers never read), and each header is about 150 MB and
# 15 s of a sanitizer build, so one per target filled CI's disk. clang refuses a header whose
# command-line macros differ, so a clang build keeps one per target.
function(fl_precompile target)
  cmake_parse_arguments(ARG "WIDGETS" "HOST" "EXTRA" ${ARGN})
  if(NOT FL_PCH)
    return()
  endif()
  if(ARG_HOST AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} REUSE_FROM ${ARG_HOST})
    return()
  endif()
  set(headers ${FL_PCH_CORE} ${ARG_EXTRA})
  if(ARG_WIDGETS)
    list(APPEND headers ${FL_PCH_WIDGETS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# fl_pch_host(<name> [WIDGETS] [EXTRA <headers...>] LINKS <targets...>): the target whose precompiled
# header the targets of one kind share.
function(fl_pch_host name)
  cmake_parse_arguments(ARG "WIDGETS" "" "EXTRA;LINKS" ${ARGN})
  if(NOT FL_PCH OR TARGET ${name})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/fl_pch_host.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Only carries a shared precompiled header.\n")
  endif()
  add_library(${name} STATIC ${src})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  if(ARG_WIDGETS)
    fl_precompile(${name} WIDGETS EXTRA ${ARG_EXTRA})
  else()
    fl_precompile(${name} EXTRA ${ARG_EXTRA})
  endif()
endfunction()
fl_pch_host(fl_pch_core LINKS Qt6::Core)
fl_pch_host(fl_pch_widgets WIDGETS LINKS Qt6::Widgets)

# fl_library(<name> [LINKS <targets...>] [EXCLUDE <subfolders...>])
# A static library of every .cpp/.h in the calling folder (recursively), without the subfolders
# named in EXCLUDE (libraries of their own).
function(fl_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/CMakeFiles/")
  foreach(sub IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if("Qt6::Widgets" IN_LIST ARG_LINKS)
    fl_precompile(${name} WIDGETS HOST fl_pch_widgets)
  else()
    fl_precompile(${name} HOST fl_pch_core)
  endif()
endfunction()

# fl_test(<name> [GUI] [LINKS <targets...>] [LABELS <labels...>])
# One GoogleTest executable of every .cpp in the calling folder, run by CTest in groups of tests.
# GUI suites get a QApplication (offscreen unless labelled x11: then on a virtual X server, scripts/with-xserver.sh).
set(FL_TEST_GROUP_SIZE 25 CACHE STRING "Tests that CTest runs in one process of a test program")
set(FL_TEST_GROUP_TIMEOUT 1800 CACHE STRING "Seconds one CTest group may take")
set(FL_TEST_TIMEOUT 300 CACHE STRING "Seconds one test may take before the test main ends its process")

function(fl_test name)
  cmake_parse_arguments(ARG "GUI" "" "LINKS;LABELS" ${ARGN})
  set(main fl_test_main)
  if(ARG_GUI)
    set(main fl_test_main_gui)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${FL_UNITY_TEST_BATCH})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock ${main})
  # A position-dependent program starts in half the time (no millions of relocations to apply
  # under the sanitizers).
  target_link_options(${name} PRIVATE -no-pie)
  if(ARG_GUI)
    fl_precompile(${name} WIDGETS EXTRA <gtest/gtest.h> HOST fl_pch_test_gui)
  else()
    fl_precompile(${name} EXTRA <gtest/gtest.h> HOST fl_pch_test)
  endif()
  target_compile_definitions(${name} PRIVATE FL_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                                             FL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # The sanitizer options come from the test main itself, so a suite run by hand has them too.
  set(env "")
  set(launcher "")
  if("x11" IN_LIST ARG_LABELS)
    # Each process on a virtual X server of its own: such suites run in parallel like the others.
    set(launcher "${CMAKE_SOURCE_DIR}/scripts/with-xserver.sh")
  else()
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  # CTest runs the program as a few processes, each a group of suites (cmake/FlTestGroups.cmake):
  # one process per test made every test pay for starting a sanitized Qt program. A hung test still
  # fails on its own: the test main ends the process naming it after FL_TEST_TIMEOUT seconds.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(FL_EXE [==[$<TARGET_FILE:${name}>]==])
set(FL_PROGRAM [==[${name}]==])
set(FL_GROUP_SIZE ${FL_TEST_GROUP_SIZE})
set(FL_LABELS [==[${labels}]==])
set(FL_ENV [==[${env}]==])
set(FL_LAUNCHER [==[${launcher}]==])
set(FL_TIMEOUT ${FL_TEST_GROUP_TIMEOUT})
set(FL_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/FlTestGroups.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
