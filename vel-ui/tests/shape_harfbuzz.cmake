# Shaping compared with HarfBuzz on the built-in fonts (test-only; the engine
# never links HarfBuzz).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEL_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
add_executable(vel-ui-harfbuzz-tests harfbuzz/shape_compare.cpp)
target_link_libraries(vel-ui-harfbuzz-tests PRIVATE vel-ui vel-fonts PkgConfig::VEL_HARFBUZZ GTest::gtest_main)
target_compile_definitions(vel-ui-harfbuzz-tests PRIVATE VEL_THAI_WORDS_FILE="${VEL_THAI_WORDS}")
vel_warnings(vel-ui-harfbuzz-tests)
gtest_discover_tests(vel-ui-harfbuzz-tests DISCOVERY_MODE PRE_TEST TEST_FILTER "-*WordList"
  TEST_LIST VEL_HARFBUZZ_FAST)
# The whole Thai word list in both weights takes seconds under the sanitizers.
gtest_discover_tests(vel-ui-harfbuzz-tests DISCOVERY_MODE PRE_TEST TEST_FILTER "*WordList"
  TEST_LIST VEL_HARFBUZZ_SLOW PROPERTIES LABELS slow)
