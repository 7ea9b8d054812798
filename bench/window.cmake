vel_bench(window_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp LIBS pax pax-trust)
