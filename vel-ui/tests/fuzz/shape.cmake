vel_fuzz_target(shape_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/shape_fuzz.cpp LIBS vel-ui vel-fonts SECONDS 20)
