# The glyph probe prints a header and one hex row per mask row; bad options are errors.
add_test(NAME probe.glyph.latin COMMAND velui-probe glyph --size 12 A)
set_tests_properties(probe.glyph.latin PROPERTIES
  PASS_REGULAR_EXPRESSION "^[1-9][0-9]* [1-9][0-9]* -?[0-9]+ -[1-9][0-9]*\n([0-9a-f][0-9a-f])+\n")
add_test(NAME probe.glyph.thai_bold_phase COMMAND velui-probe glyph --bold --size 20 --phase 3 "ก")
set_tests_properties(probe.glyph.thai_bold_phase PROPERTIES
  PASS_REGULAR_EXPRESSION "^[1-9][0-9]* [1-9][0-9]* -?[0-9]+ -[1-9][0-9]*\n")
add_test(NAME probe.glyph.space COMMAND velui-probe glyph " ")
set_tests_properties(probe.glyph.space PROPERTIES PASS_REGULAR_EXPRESSION "^0 0 0 0\n$")
add_test(NAME probe.glyph.bad_phase COMMAND velui-probe glyph --phase 4 A)
set_tests_properties(probe.glyph.bad_phase PROPERTIES WILL_FAIL TRUE)
add_test(NAME probe.glyph.nan_phase COMMAND velui-probe glyph --phase nan A)
set_tests_properties(probe.glyph.nan_phase PROPERTIES PASS_REGULAR_EXPRESSION "^error: phase must be 0 to 3")
