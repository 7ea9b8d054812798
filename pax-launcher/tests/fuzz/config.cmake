vel_fuzz_target(config_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/config_fuzz.cpp
                LIBS pax pax-trust SECONDS 10)
