# Renders PAGE with velui-probe render ARGS into OUT, then prints the PNG back
# through velui-probe png so the test can match pixels.
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROBE} render ${args} ${PAGE} ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "render failed: ${out}")
endif()
execute_process(COMMAND ${PROBE} png ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message("${out}")
