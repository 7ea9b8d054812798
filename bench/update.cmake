# With the tests' certificates, the fresh install runs against a server of its own.
if(TARGET pax-test-trust)
  find_package(OpenSSL REQUIRED)
  vel_bench(update_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/update_bench.cpp
            LIBS pax pax-test-trust OpenSSL::SSL)
  target_compile_definitions(update_bench PRIVATE PAX_BENCH_TLS_DIR="${CMAKE_BINARY_DIR}/pax-test-tls")
else()
  vel_bench(update_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/update_bench.cpp LIBS pax pax-trust)
endif()
