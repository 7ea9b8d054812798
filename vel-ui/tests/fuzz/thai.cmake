vel_fuzz_target(thai_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/thai_fuzz.cpp LIBS vel-ui SECONDS 10)
