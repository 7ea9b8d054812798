vel_fuzz_target(login_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/login_fuzz.cpp
                LIBS pax pax-trust SECONDS 10)
