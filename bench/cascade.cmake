vel_bench(cascade_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cascade_bench.cpp LIBS vel-ui)
