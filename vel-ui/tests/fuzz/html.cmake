vel_fuzz_target(html_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/html_fuzz.cpp LIBS vel-ui SECONDS 20
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/html_corpus)
