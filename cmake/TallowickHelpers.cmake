# tallowick_add_test(NAME name [WIDGETS] [MAIN target] SOURCES ... LIBS ...)
# One GoogleTest executable, discovered by CTest. WIDGETS: the runner makes a QApplication on the
# offscreen platform. MAIN: a runner of the test's own.
function(tallowick_add_test)
  cmake_parse_arguments(T "WIDGETS" "NAME;MAIN" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_MAIN)
    set(main ${T_MAIN})
  elseif(T_WIDGETS)
    set(main tallowick_widget_test_main)
  else()
    set(main tallowick_test_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${main})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 30
    # One value per property: gtest_discover_tests splits a list into property-value pairs, which
    # dropped the second variable of a two-item ENVIRONMENT.
    PROPERTIES ENVIRONMENT "TALLOWICK_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
               ENVIRONMENT_MODIFICATION "TALLOWICK_TEST_OUTPUT=set:${CMAKE_BINARY_DIR}/test-output")
endfunction()
