find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
vel_bench(image_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_bench.cpp LIBS vel-ui ZLIB::ZLIB PNG::PNG)
