vel_bench(html_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_bench.cpp LIBS vel-ui)
