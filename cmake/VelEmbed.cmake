# vel_embed(TARGET SYMBOL FILE)
# Builds FILE into TARGET as vel::embedded::SYMBOL(), a span over its bytes,
# declared in the generated header "embed/SYMBOL.h".
if(NOT TARGET vel-embed)
  add_executable(vel-embed ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp)
  # The generator runs on the build machine; sanitizers would only slow it down.
  set_target_properties(vel-embed PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  target_compile_options(vel-embed PRIVATE -O2)
endif()

function(vel_embed target symbol file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: run scripts/setup first")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/embed")
  set(cpp "${dir}/embed/${symbol}.cpp")
  set(hdr "${dir}/embed/${symbol}.h")
  add_custom_command(
    OUTPUT "${cpp}" "${hdr}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}/embed"
    COMMAND vel-embed ${symbol} "${file}" "${cpp}" "${hdr}"
    DEPENDS vel-embed "${file}"
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${cpp}" "${hdr}")
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()
