vel_fuzz_target(inflate_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/inflate_fuzz.cpp LIBS vel-ui SECONDS 20
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/inflate_corpus)
