# Runs velui-probe with ARGS (a ;-list) and compares its standard output with EXPECT.
execute_process(COMMAND ${PROBE} ${ARGS} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(READ "${EXPECT}" want)
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "velui-probe ${ARGS} (status ${rc}) printed:\n${out}\nwanted:\n${want}")
endif()
