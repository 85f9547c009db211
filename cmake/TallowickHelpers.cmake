# tallowick_add_test(NAME name SOURCES ... LIBS ...)
# One GoogleTest executable, discovered by CTest.
function(tallowick_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tallowick_test_main)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "TALLOWICK_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
