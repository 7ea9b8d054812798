vel_fuzz_target(cascade_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/cascade_fuzz.cpp LIBS vel-ui SECONDS 20
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/cascade_corpus)
