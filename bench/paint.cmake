# Painting the launcher page (layout done): full frames, the record pass and a hover
# repaint, beside a plain copy of the frame.
vel_bench(paint_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/paint_bench.cpp LIBS vel-ui vel-fonts)
target_include_directories(paint_bench PRIVATE ${CMAKE_SOURCE_DIR}/vel-ui/tests/paint)
target_compile_definitions(paint_bench PRIVATE VEL_LAUNCHER_PAGE="${PAX_LAUNCHER_PAGE}")
