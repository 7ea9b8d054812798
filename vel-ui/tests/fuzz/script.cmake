vel_fuzz_target(script_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/script_fuzz.cpp LIBS vel-ui vel-fonts
  SECONDS 30 CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/script_corpus)
