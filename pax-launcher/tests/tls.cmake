# The test CA, the test build that trusts only it, and the loopback end-to-end suites.
set(PAX_TEST_TLS_DIR "${CMAKE_BINARY_DIR}/pax-test-tls")
if(NOT EXISTS "${PAX_TEST_TLS_DIR}/good.pem")
  execute_process(COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tls/make_certs.sh" "${PAX_TEST_TLS_DIR}"
                  RESULT_VARIABLE _pax_certs_rc)
  if(NOT _pax_certs_rc EQUAL 0)
    message(FATAL_ERROR "making the test certificates failed")
  endif()
endif()
set(PAX_TEST_TRUST_PEM "${PAX_TEST_TLS_DIR}/ca.pem" CACHE FILEPATH
    "The only trust anchor of pax-launcher-testca")

add_library(pax-test-trust OBJECT testca_trust.cpp)
vel_embed(pax-test-trust test_trust "${PAX_TEST_TRUST_PEM}")
target_link_libraries(pax-test-trust PUBLIC pax)
vel_warnings(pax-test-trust)

add_executable(pax-launcher-testca ${CMAKE_CURRENT_SOURCE_DIR}/../src/entry.cpp)
target_link_libraries(pax-launcher-testca PRIVATE pax pax-test-trust vel-fonts)
vel_warnings(pax-launcher-testca)

set(PAX_PATCH_SERVER "${CMAKE_CURRENT_SOURCE_DIR}/tls/patch_server.py")
target_link_libraries(pax-tests PRIVATE pax-test-trust)
target_compile_definitions(pax-tests PRIVATE
  PAX_TEST_TLS_DIR="${PAX_TEST_TLS_DIR}" PAX_PATCH_SERVER="${PAX_PATCH_SERVER}")

