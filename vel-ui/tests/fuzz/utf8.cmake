vel_fuzz_target(utf8_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/utf8_fuzz.cpp LIBS vel-ui SECONDS 10)
