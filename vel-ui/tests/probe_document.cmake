# The probe's document commands against their expected outputs.
set(_doc_data "${CMAKE_CURRENT_SOURCE_DIR}/data/document")
foreach(pair "dom=page.html;page.expect" "ops=ops.txt;ops.expect")
  string(REPLACE "=" ";" kv "${pair}")
  list(GET kv 0 cmd)
  list(GET kv 1 input)
  list(GET kv 2 expect)
  add_test(NAME probe.${cmd}
    COMMAND ${CMAKE_COMMAND} -DPROBE=$<TARGET_FILE:velui-probe> "-DARGS=${cmd};${_doc_data}/${input}"
            -DEXPECT=${_doc_data}/${expect} -P ${_doc_data}/run_probe.cmake)
endforeach()
add_test(NAME probe.resolve.path COMMAND velui-probe resolve "styles/themes" "./dark.css?v=2")
set_tests_properties(probe.resolve.path PROPERTIES PASS_REGULAR_EXPRESSION "^styles/themes/dark\\.css\n$")
add_test(NAME probe.resolve.refused COMMAND velui-probe resolve "" "css/../a.css")
set_tests_properties(probe.resolve.refused PROPERTIES
  PASS_REGULAR_EXPRESSION "^error: only paths inside the page folder are allowed\n$")
