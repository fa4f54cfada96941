# How many sources one compiler run of a unity build takes: most of a source's cost is the
# headers it shares with its neighbours, parsed once per run, while the runs must stay many and
# short enough to keep eight cores busy to the end of the build.
set(ORVO_UNITY_BATCH_SIZE 6 CACHE STRING "sources compiled together in one unit when ORVO_UNITY is on")

# orvo_unity(target): with ORVO_UNITY, TARGET's sources are compiled ORVO_UNITY_BATCH_SIZE at a
# time, each batch as one unit. A source with compile options, definitions or include folders of
# its own is left to compile alone (CMake does so itself), as is one marked
# SKIP_UNITY_BUILD_INCLUSION. Sources in one unit share their file-local names, so two of them
# cannot define the same one.
#
# g++ takes every source a unit includes for a header, and so warns (-Wsubobject-linkage) of a
# source's own class holding a member of a type from its anonymous namespace, which compiled
# alone it does not: that warning is off in a unit.
function(orvo_unity target)
  if(ORVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVO_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# orvo_tables(target): TARGET is mostly large tables of constant data and the glue that builds
# them, whose cost is code generation rather than parsing and which no hot path runs: in a
# release build it is optimised at -O2 rather than -O3, and its units take two sources each so
# that none of them becomes the build's longest.
function(orvo_tables target)
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -O2)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 2)
endfunction()

# orvo_library(NAME name SOURCES ... DEPS ...)
# A static library with its public headers under include/, built as orvo_unity says.
function(orvo_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  orvo_unity(${ARG_NAME})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

# orvo_for_users(target...): a target of what a user runs or gets installed. With ORVO_TESTS off
# the build's `all` is these targets and what they need, and nothing else.
function(orvo_for_users)
  set_property(GLOBAL APPEND PROPERTY ORVO_USER_TARGETS ${ARGN})
endfunction()

# Every target the directory DIR and those below it define, into OUT.
function(orvo_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS below)
    orvo_targets_below(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Leaves out of `all` every target that orvo_for_users did not name; those still build when a
# named one needs them, or when asked for by name. Called last, once every target is defined.
function(orvo_build_only_for_users)
  get_property(wanted GLOBAL PROPERTY ORVO_USER_TARGETS)
  foreach(target IN LISTS wanted)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "orvo_for_users: no target ${target}")
    endif()
  endforeach()
  orvo_targets_below(${CMAKE_SOURCE_DIR} all_targets)
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    if(NOT target IN_LIST wanted AND NOT type STREQUAL "INTERFACE_LIBRARY")
      set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endfunction()

# How many of ctest's slots each case of a SERIAL test program claims.
set(ORVO_ALONE_PROCESSORS 2 CACHE STRING "ctest slots claimed by each case that records in real time")

# Compile options of the test programs' own sources (see orvo_test below).
set(ORVO_TEST_PROGRAM_OPTIONS "")
if(ORVO_SANITIZE)
  list(APPEND ORVO_TEST_PROGRAM_OPTIONS -fno-sanitize=all)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND ORVO_TEST_PROGRAM_OPTIONS -O1)
endif()

# Compile options of the sources built with a test precompiled header, the header's own too:
# the compiler cache hashes the header's sources rather than its binary (-fpch-preprocess), and
# through a precompiled header g++ no longer takes GoogleTest's macros for a system header's,
# so their if-else shape (EXPECT_* as the body of an if without braces) would draw
# -Wdangling-else, which the headers themselves do not.
set(ORVO_PRECOMPILED_TEST_OPTIONS -Wno-dangling-else)
if(ORVO_CCACHE)
  list(APPEND ORVO_PRECOMPILED_TEST_OPTIONS -fpch-preprocess)
endif()

# orvo_test_headers(NAME name HEADERS header... DEPS ...)
# A precompiled header of GoogleTest, GoogleMock and the HEADERS (absolute paths, or names the
# target's include folders find) for the test programs that name it in PRECOMPILED_FROM: parsed
# once for all of them rather than once for each of their sources. Built with the test programs'
# options and DEPS' definitions; a program's own definitions may add to those, not change them.
function(orvo_test_headers)
  cmake_parse_arguments(ARG "" "NAME" "HEADERS;DEPS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own object: nothing of its own.\n")
  add_library(${ARG_NAME} OBJECT ${source})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} orvo_test_support GTest::gtest GTest::gmock)
  target_compile_options(${ARG_NAME} PRIVATE ${ORVO_TEST_PROGRAM_OPTIONS} ${ORVO_PRECOMPILED_TEST_OPTIONS})
  target_precompile_headers(${ARG_NAME} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${ARG_HEADERS})
endfunction()

# orvo_test(NAME name [SERIAL] [REAL_TIME] SOURCES ... DEPS ... [ENVIRONMENT NAME=VALUE...]
#           [PRECOMPILED_FROM headers])
# A GoogleTest program whose cases ctest lists one by one; every one links the test helpers of
# test-support/ (orvo_test_support: temporary folders, running outside programs; orvo_test_programs:
# the build's helper programs found from a test program). SERIAL: its
# cases record or measure in real time, so they carry the label "alone" and claim
# ORVO_ALONE_PROCESSORS of ctest's slots each: scripts/test runs them after the other tests, a few
# at a time. REAL_TIME: "alone" too, run with no other test beside them, and its cases check
# deadlines of uninstrumented code, so a sanitizer build lists them as disabled (the release run
# checks them). ENVIRONMENT: one further variable of its cases. PRECOMPILED_FROM: the
# precompiled header that orvo_test_headers made, which every one of its sources then includes
# first.
# With ORVO_TESTS off the program is still defined (built when asked for by name) but ctest does
# not list it.
#
# The test programs' own sources are built for build speed (they are most of the build): at -O1
# in an optimised build, and without AddressSanitizer's and UndefinedBehaviorSanitizer's
# instrumentation in a sanitizer build. The libraries they exercise stay instrumented and the
# programs still link both runtimes, so a fault in the code under test is still reported.
function(orvo_test)
  cmake_parse_arguments(ARG "SERIAL;REAL_TIME" "NAME;PRECOMPILED_FROM" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} orvo_test_support orvo_test_programs GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${ARG_NAME} PRIVATE ${ORVO_TEST_PROGRAM_OPTIONS})
  if(ARG_PRECOMPILED_FROM)
    target_precompile_headers(${ARG_NAME} REUSE_FROM ${ARG_PRECOMPILED_FROM})
    target_compile_options(${ARG_NAME} PRIVATE ${ORVO_PRECOMPILED_TEST_OPTIONS})
  endif()
  if(NOT ORVO_TESTS)
    return()
  endif()
  set(serial FALSE)
  set(alone "")
  if(ARG_SERIAL OR ARG_REAL_TIME)
    set(alone LABELS alone PROCESSORS ${ORVO_ALONE_PROCESSORS})
  endif()
  if(ARG_REAL_TIME)
    set(serial TRUE)
  endif()
  set(disabled FALSE)
  if(ARG_REAL_TIME AND ORVO_SANITIZE)
    set(disabled TRUE)
  endif()
  set(extra "")
  if(ARG_ENVIRONMENT)
    # The discovered cases take one flat list of properties, so the further variable (one at
    # most) goes in as a modification of the environment.
    list(LENGTH ARG_ENVIRONMENT count)
    if(count GREATER 1)
      message(FATAL_ERROR "orvo_test(${ARG_NAME}): one ENVIRONMENT entry at most")
    endif()
    string(REGEX REPLACE "^([^=]+)=(.*)$" "\\1=set:\\2" modification "${ARG_ENVIRONMENT}")
    set(extra ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" RUN_SERIAL ${serial}
                                  DISABLED ${disabled} ${alone} ${extra})
endfunction()
