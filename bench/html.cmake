find_package(PkgConfig REQUIRED)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
vel_bench(html_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_bench.cpp LIBS vel-ui PkgConfig::GUMBO)
