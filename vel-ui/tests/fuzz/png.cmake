vel_fuzz_target(fuzz-inflate SOURCES ${CMAKE_CURRENT_LIST_DIR}/inflate_fuzz.cpp LIBS vel-ui SECONDS 20
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/inflate_corpus)
vel_fuzz_target(fuzz-png SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_fuzz.cpp LIBS vel-ui SECONDS 20
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/png_corpus)
