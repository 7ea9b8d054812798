find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBTHAI REQUIRED IMPORTED_TARGET libthai)
vel_bench(thai_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/thai_bench.cpp LIBS vel-ui PkgConfig::LIBTHAI)
