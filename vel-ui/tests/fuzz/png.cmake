vel_fuzz_target(png_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/png_fuzz.cpp LIBS vel-ui SECONDS 20
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/png_corpus)
