vel_fuzz_target(css_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/css_fuzz.cpp LIBS vel-ui SECONDS 20
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/sheets)
