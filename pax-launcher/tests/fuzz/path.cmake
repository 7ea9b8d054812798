vel_fuzz_target(path_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/path_fuzz.cpp
                LIBS pax pax-trust SECONDS 10)
