# Inflate side by side with libdeflate and zlib (both linked here only).
find_package(ZLIB REQUIRED)
find_library(VEL_BENCH_LIBDEFLATE deflate REQUIRED)
vel_bench(inflate_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/inflate_bench.cpp
  LIBS vel-ui ZLIB::ZLIB ${VEL_BENCH_LIBDEFLATE})
