# The PNG decoder's allocations: it replaces operator new, so it is a binary of its own.
add_executable(vel-ui-image-heap-tests ${CMAKE_CURRENT_LIST_DIR}/image_heap/png_heap_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/png_writer.cpp)
target_include_directories(vel-ui-image-heap-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/image)
target_link_libraries(vel-ui-image-heap-tests PRIVATE vel-ui ZLIB::ZLIB GTest::gtest_main)
vel_warnings(vel-ui-image-heap-tests)
gtest_discover_tests(vel-ui-image-heap-tests DISCOVERY_MODE PRE_TEST)
