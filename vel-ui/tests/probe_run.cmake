# velui-probe run: one page driven through every command, compared line by line.
add_test(NAME velui-probe.run
  COMMAND sh -c "\"$<TARGET_FILE:velui-probe>\" run page.html < commands.txt | diff -u expected.txt -"
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/probe_run)
