find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBTHAI REQUIRED IMPORTED_TARGET libthai)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
vel_bench(thai_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/thai_bench.cpp LIBS vel-ui PkgConfig::LIBTHAI PkgConfig::ICU)
