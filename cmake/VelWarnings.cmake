# Flags every target of ours shares. Float results must not depend on fused
# multiply-add contraction, so it is off everywhere.
add_compile_options(-ffp-contract=off)
set(VEL_WARNINGS -Wall -Wextra -Wshadow)
if(VEL_WERROR)
  list(APPEND VEL_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports overlapping memcpy inside std::string's operator+ (a known false
  # positive of its -Wrestrict); it would otherwise fail every Release build with -Werror.
  list(APPEND VEL_WARNINGS -Wno-restrict)
endif()
if(VEL_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(VEL_FUZZ)
    list(APPEND _san -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${_san})
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies our warning set to a target of our own code.
function(vel_warnings target)
  target_compile_options(${target} PRIVATE ${VEL_WARNINGS})
endfunction()
