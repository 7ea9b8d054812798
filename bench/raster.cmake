find_package(Freetype REQUIRED)
vel_bench(raster_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/raster_bench.cpp LIBS vel-ui vel-fonts Freetype::Freetype)
