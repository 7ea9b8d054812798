vel_bench(css_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/css_bench.cpp LIBS vel-ui)
