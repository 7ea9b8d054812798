vel_bench(layout_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/layout_bench.cpp LIBS vel-ui vel-fonts)
target_compile_definitions(layout_bench PRIVATE VEL_LAUNCHER_PAGE="${PAX_LAUNCHER_PAGE}")
