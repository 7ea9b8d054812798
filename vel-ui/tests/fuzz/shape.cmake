# Seeded with the layout test fonts (every lookup type and format), built by
# the same fonttools script as the lookup tests.
set(VEL_SHAPE_SEED_DIR "${CMAKE_CURRENT_BINARY_DIR}/shape_fuzz_fonts")
vel_fuzz_target(shape_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/shape_fuzz.cpp LIBS vel-ui vel-fonts
  SECONDS 20 CORPUS ${VEL_SHAPE_SEED_DIR}/seeds)
if(VEL_FUZZ)
  find_program(VEL_FONTTOOLS_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_custom_command(OUTPUT ${VEL_SHAPE_SEED_DIR}/seeds/ot_ctx1
    COMMAND ${VEL_FONTTOOLS_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/font/make_ot_fonts.py ${VEL_SHAPE_SEED_DIR}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/font/make_ot_fonts.py)
  add_custom_target(shape_fuzz_seeds DEPENDS ${VEL_SHAPE_SEED_DIR}/seeds/ot_ctx1)
  add_dependencies(shape_fuzz shape_fuzz_seeds)
endif()
