vel_bench(ui_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_bench.cpp LIBS vel-ui vel-fonts)
target_compile_definitions(ui_bench PRIVATE PAGE_FILE="${PAX_LAUNCHER_PAGE}")
