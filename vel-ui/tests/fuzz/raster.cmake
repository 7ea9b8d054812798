vel_fuzz_target(raster_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/raster_fuzz.cpp LIBS vel-ui SECONDS 15)
