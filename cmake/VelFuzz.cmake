# vel_fuzz_target(NAME SOURCES src... LIBS lib... [SECONDS n] [CORPUS dir])
# Declared in a component's tests/fuzz/*.cmake. In a VEL_FUZZ build, builds a libFuzzer
# target and registers a CTest test that runs it for a short, fixed time.
function(vel_fuzz_target name)
  if(NOT VEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  vel_warnings(${name})
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  set(seeds "")
  if(F_CORPUS)
    set(seeds "${F_CORPUS}")
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ${CMAKE_COMMAND}
      -DFUZZER=$<TARGET_FILE:${name}> -DWORK=${work} -DSEEDS=${seeds} -DSECONDS=${F_SECONDS}
      -P ${CMAKE_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# Includes the fuzz declarations (tests/fuzz/*.cmake) of the calling component.
macro(vel_component_fuzzers)
  file(GLOB _vel_fuzz_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/*.cmake)
  foreach(_f ${_vel_fuzz_files})
    include(${_f})
  endforeach()
endmacro()
