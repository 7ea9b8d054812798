vel_fuzz_target(layout_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/layout_fuzz.cpp LIBS vel-ui vel-fonts
  SECONDS 20 CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/layout_corpus)
