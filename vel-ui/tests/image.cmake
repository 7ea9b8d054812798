# Image decoding tests: compared against zlib and libpng, which only tests link.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
file(GLOB VEL_IMAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/image/*_test.cpp)
add_executable(vel-ui-image-tests ${VEL_IMAGE_TESTS} ${CMAKE_CURRENT_LIST_DIR}/image/png_writer.cpp)
target_include_directories(vel-ui-image-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/image)
target_link_libraries(vel-ui-image-tests PRIVATE vel-ui ZLIB::ZLIB PNG::PNG GTest::gmock GTest::gtest_main)
vel_warnings(vel-ui-image-tests)
gtest_discover_tests(vel-ui-image-tests DISCOVERY_MODE PRE_TEST)

# The probe's png subcommand, on a seed of the decoder's fuzz corpus and on a non-PNG file.
add_test(NAME velui-probe.png COMMAND velui-probe png ${CMAKE_CURRENT_LIST_DIR}/fuzz/png_corpus/seed6.png)
set_tests_properties(velui-probe.png PROPERTIES
  PASS_REGULAR_EXPRESSION "^ok 3 3 levels=2\n000000ff 000000ff 000000ff\nffffffff ffffffff ffffffff\n")
add_test(NAME velui-probe.png-error COMMAND velui-probe png ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(velui-probe.png-error PROPERTIES PASS_REGULAR_EXPRESSION "^error: png: signature\n$")
