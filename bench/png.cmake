# PNG decoding against libspng and libpng (only this benchmark links them).
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEL_BENCH_SPNG REQUIRED IMPORTED_TARGET spng)
vel_bench(png_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_bench.cpp
  LIBS vel-ui PNG::PNG PkgConfig::VEL_BENCH_SPNG)
