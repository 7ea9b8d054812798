vel_fuzz_target(thai_words_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/thai_words_fuzz.cpp LIBS vel-ui SECONDS 10)
