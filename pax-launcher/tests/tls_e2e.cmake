# End-to-end headless checks of the launcher builds against the loopback server.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_pax_e2e_env
  PAX_TESTCA=$<TARGET_FILE:pax-launcher-testca> PAX_PRODUCT=$<TARGET_FILE:pax-launcher>
  PAX_TEST_TLS_DIR=${PAX_TEST_TLS_DIR} PAX_PATCH_SERVER=${PAX_PATCH_SERVER}
  PAX_SANITIZED=$<BOOL:${VEL_SANITIZE}>)
foreach(suite CheckRun CommandLine TlsGuard Limits Stall)
  add_test(NAME pax.e2e.${suite}
    COMMAND ${CMAKE_COMMAND} -E env ${_pax_e2e_env}
            ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e_check.py -v ${suite})
  set_tests_properties(pax.e2e.${suite} PROPERTIES TIMEOUT 300 LABELS e2e)
endforeach()
set_tests_properties(pax.e2e.Stall PROPERTIES LABELS "e2e;slow")
