vel_bench(update_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/update_bench.cpp LIBS pax pax-trust)
