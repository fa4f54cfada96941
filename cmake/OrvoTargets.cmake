# orvo_library(NAME name SOURCES ... DEPS ...)
# A static library with its public headers under include/.
function(orvo_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

# orvo_test(NAME name [SERIAL] SOURCES ... DEPS ...)
# A GoogleTest program whose cases ctest lists one by one; every one links the test helpers of
# test-support/ (orvo_test_support: temporary folders, running outside programs). SERIAL: its
# cases run with no other test beside them (for checks of real-time behaviour).
function(orvo_test)
  cmake_parse_arguments(ARG "SERIAL" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} orvo_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" RUN_SERIAL ${serial})
endfunction()
