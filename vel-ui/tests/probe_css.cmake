# The probe's sel subcommand: specificities of a list, and the list's error text.
add_test(NAME probe.sel.list COMMAND velui-probe sel "ul li.x, #a#b, *")
set_tests_properties(probe.sel.list PROPERTIES PASS_REGULAR_EXPRESSION "^\\(0,1,2\\)\n\\(2,0,0\\)\n\\(0,0,0\\)\n$")
add_test(NAME probe.sel.error COMMAND velui-probe sel "a, :not(b)")
set_tests_properties(probe.sel.error PROPERTIES
  PASS_REGULAR_EXPRESSION "^error: SyntaxError: 'a, :not\\(b\\)' is not a valid selector\n$")
