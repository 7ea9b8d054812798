# The painter: hand-made box trees, pixel goldens, partial repaint and change records.
# Images for the tests are written with the test PNG writer (zlib).
find_package(ZLIB REQUIRED)
file(GLOB VEL_PAINT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/paint/*_test.cpp)
add_executable(vel-ui-paint-tests ${VEL_PAINT_TESTS} ${CMAKE_CURRENT_LIST_DIR}/image/png_writer.cpp)
target_include_directories(vel-ui-paint-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/image ${CMAKE_CURRENT_LIST_DIR}/paint)
target_link_libraries(vel-ui-paint-tests PRIVATE vel-ui vel-fonts ZLIB::ZLIB GTest::gmock GTest::gtest_main)
target_compile_definitions(vel-ui-paint-tests PRIVATE
  VEL_PAINT_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/paint/golden"
  VEL_LAUNCHER_PAGE="${PAX_LAUNCHER_PAGE}")
vel_warnings(vel-ui-paint-tests)
gtest_discover_tests(vel-ui-paint-tests DISCOVERY_MODE PRE_TEST)
