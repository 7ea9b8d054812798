vel_fuzz_target(json_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/json_fuzz.cpp LIBS pax SECONDS 20
                CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/json_corpus)
