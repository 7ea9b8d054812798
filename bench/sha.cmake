find_package(OpenSSL REQUIRED)
vel_bench(sha_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sha_bench.cpp LIBS vel-core OpenSSL::Crypto)
