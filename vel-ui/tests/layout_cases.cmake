# Golden box-tree cases: each layout_cases/*.txtar is laid out by `velui-probe
# layout` and compared with its expect section.
file(GLOB VEL_UI_LAYOUT_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/layout_cases/*.txtar)
foreach(case ${VEL_UI_LAYOUT_CASES})
  get_filename_component(name ${case} NAME_WE)
  add_test(NAME layout_case.${name}
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/layout_case.sh $<TARGET_FILE:velui-probe> ${case})
endforeach()
