# Lookup application on small fonts that python3-fonttools builds at build time.
find_program(VEL_FONTTOOLS_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(VEL_OT_FONT_DIR "${CMAKE_CURRENT_BINARY_DIR}/ot_fonts")
set(VEL_OT_FONTS ot_ctx1.ttf ot_ctx2.ttf ot_ctx3.ttf ot_hostile.ttf)
list(TRANSFORM VEL_OT_FONTS PREPEND "${VEL_OT_FONT_DIR}/")
add_custom_command(OUTPUT ${VEL_OT_FONTS}
  COMMAND ${VEL_FONTTOOLS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/font/make_ot_fonts.py ${VEL_OT_FONT_DIR}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/font/make_ot_fonts.py
  COMMENT "Building layout test fonts")
add_custom_target(vel-ot-fonts DEPENDS ${VEL_OT_FONTS})
add_executable(vel-ui-ot-tests font/ot_fonts_test.cpp)
add_dependencies(vel-ui-ot-tests vel-ot-fonts)
target_compile_definitions(vel-ui-ot-tests PRIVATE VEL_OT_FONT_DIR="${VEL_OT_FONT_DIR}")
target_link_libraries(vel-ui-ot-tests PRIVATE vel-ui GTest::gtest_main)
vel_warnings(vel-ui-ot-tests)
gtest_discover_tests(vel-ui-ot-tests DISCOVERY_MODE PRE_TEST)
