# Glyph coverage compared with FreeType's unhinted rendering (test-only).
find_package(Freetype REQUIRED)
add_executable(vel-ui-freetype-tests freetype/glyph_coverage.cpp)
target_include_directories(vel-ui-freetype-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vel-ui-freetype-tests PRIVATE vel-ui vel-fonts Freetype::Freetype GTest::gtest_main)
vel_warnings(vel-ui-freetype-tests)
gtest_discover_tests(vel-ui-freetype-tests DISCOVERY_MODE PRE_TEST)
