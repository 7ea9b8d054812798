# Shaping against HarfBuzz (the engine itself never links HarfBuzz).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEL_BENCH_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
vel_bench(shape_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shape_bench.cpp
  LIBS vel-ui vel-fonts PkgConfig::VEL_BENCH_HARFBUZZ)
