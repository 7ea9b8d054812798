vel_fuzz_target(font_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/font_fuzz.cpp LIBS vel-ui vel-fonts SECONDS 20)
