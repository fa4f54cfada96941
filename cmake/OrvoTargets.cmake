# orvo_library(NAME name SOURCES ... DEPS ...)
# A static library with its public headers under include/.
function(orvo_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

# orvo_test(NAME name [SERIAL] [REAL_TIME] SOURCES ... DEPS ... [ENVIRONMENT NAME=VALUE...])
# A GoogleTest program whose cases ctest lists one by one; every one links the test helpers of
# test-support/ (orvo_test_support: temporary folders, running outside programs). SERIAL: its
# cases run with no other test beside them. REAL_TIME: SERIAL, and its cases check deadlines of
# uninstrumented code, so a sanitizer build lists them as disabled (the release run checks them).
# ENVIRONMENT: one further variable of its cases.
function(orvo_test)
  cmake_parse_arguments(ARG "SERIAL;REAL_TIME" "NAME" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} orvo_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  set(serial FALSE)
  if(ARG_SERIAL OR ARG_REAL_TIME)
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
                                  DISABLED ${disabled} ${extra})
endfunction()
