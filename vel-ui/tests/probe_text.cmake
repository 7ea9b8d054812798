# The probe's thai subcommand over the built-in list and an injected one.
add_test(NAME probe.thai.builtin
  COMMAND velui-probe thai "สวัสดีครับ")
set_tests_properties(probe.thai.builtin PROPERTIES PASS_REGULAR_EXPRESSION "^6\n$")
add_test(NAME probe.thai.words
  COMMAND velui-probe thai --words "${CMAKE_CURRENT_SOURCE_DIR}/data/thai_two_words.txt"
          "กขงม")
set_tests_properties(probe.thai.words PROPERTIES PASS_REGULAR_EXPRESSION "^2\n$")
add_test(NAME probe.thai.refuses_latin COMMAND velui-probe thai abc)
set_tests_properties(probe.thai.refuses_latin PROPERTIES WILL_FAIL TRUE)
