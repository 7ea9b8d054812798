# velui-probe render: the presented frame (opaque, over the page background) and the raw
# premultiplied frame, read back through velui-probe png; and its error line.
set(_render ${CMAKE_CURRENT_LIST_DIR}/data/render)
add_test(NAME velui-probe.render-presented
  COMMAND ${CMAKE_COMMAND} -DPROBE=$<TARGET_FILE:velui-probe> -DPAGE=${PAX_LAUNCHER_PAGE}
    -DOUT=${CMAKE_CURRENT_BINARY_DIR}/render-launcher.png "-DARGS=--size 6x4"
    -P ${_render}/run_render.cmake)
set_tests_properties(velui-probe.render-presented PROPERTIES
  PASS_REGULAR_EXPRESSION "^ok 6 4 levels=[0-9]+\n0d1017ff 0d1017ff")
add_test(NAME velui-probe.render-frame
  COMMAND ${CMAKE_COMMAND} -DPROBE=$<TARGET_FILE:velui-probe> -DPAGE=${_render}/box.html
    -DOUT=${CMAKE_CURRENT_BINARY_DIR}/render-box.png "-DARGS=--size 6x4 --frame"
    -P ${_render}/run_render.cmake)
set_tests_properties(velui-probe.render-frame PROPERTIES
  PASS_REGULAR_EXPRESSION "^ok 6 4 levels=[0-9]+\n00000000 00000000 00000000 00000000 00000000 00000000\n00000000 00000000 ff0000ff ff0000ff ff0000ff 00000000\n")
add_test(NAME velui-probe.render-error COMMAND velui-probe render ${_render}/missing.html out.png)
set_tests_properties(velui-probe.render-error PROPERTIES PASS_REGULAR_EXPRESSION "^error: cannot read ")
