# The probe's shape subcommand: SARA AM split, clusters, font units.
add_test(NAME probe.shape.sara_am COMMAND velui-probe shape "กำ")
set_tests_properties(probe.shape.sara_am PROPERTIES
  PASS_REGULAR_EXPRESSION "^0 29 600 0 0 0\n0 59 0 -2 0 1\n0 78 406 0 0 1\n$")
add_test(NAME probe.shape.bold_latin COMMAND velui-probe shape --bold --size 20 "A")
set_tests_properties(probe.shape.bold_latin PROPERTIES PASS_REGULAR_EXPRESSION "^3 36 [0-9]+ 0 0 0\n$")
add_test(NAME probe.shape.usage COMMAND velui-probe shape)
set_tests_properties(probe.shape.usage PROPERTIES WILL_FAIL TRUE)
