vel_fuzz_target(paint_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/paint_fuzz.cpp LIBS vel-ui vel-fonts
  SECONDS 20 CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/paint_corpus)
