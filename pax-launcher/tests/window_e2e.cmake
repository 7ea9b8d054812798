# End-to-end runs of the launcher window under Xvfb against the loopback server.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(suite Window)
  add_test(NAME pax.window_e2e.${suite}
    COMMAND ${CMAKE_COMMAND} -E env
            PAX_TESTCA=$<TARGET_FILE:pax-launcher-testca> PAX_PRODUCT=$<TARGET_FILE:pax-launcher>
            PAX_TEST_TLS_DIR=${PAX_TEST_TLS_DIR} PAX_PATCH_SERVER=${PAX_PATCH_SERVER}
            ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/window_e2e.py -v ${suite})
  set_tests_properties(pax.window_e2e.${suite} PROPERTIES TIMEOUT 300 LABELS e2e)
endforeach()
