# Runs one fuzzer for SECONDS over a fresh work corpus seeded from SEEDS.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(dirs "${WORK}")
if(SEEDS AND EXISTS "${SEEDS}")
  list(APPEND dirs "${SEEDS}")
endif()
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 ${dirs}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer ${FUZZER} failed: ${rc}")
endif()
