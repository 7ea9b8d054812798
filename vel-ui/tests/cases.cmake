# Golden cases: each *.txtar in cases/ is loaded by the probe and compared with
# its expect section.
file(GLOB VEL_UI_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cases/*.txtar)
foreach(case ${VEL_UI_CASES})
  get_filename_component(name ${case} NAME_WE)
  add_test(NAME case.${name} COMMAND velui-probe case ${case})
endforeach()
