# Dependencies that scripts/setup fetches into VEL_DEPS_DIR.
find_package(Threads REQUIRED)
set(VEL_QJS_DIR "${VEL_DEPS_DIR}/quickjs-ng")
set(VEL_FONT_DIR "${VEL_DEPS_DIR}/fonts")
set(VEL_THAI_WORDS "${VEL_DEPS_DIR}/th_words.txt")
set(VEL_ROOTS_PEM "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "Root certificate bundle built into the launcher")

foreach(f "${VEL_QJS_DIR}/quickjs.h" "${VEL_FONT_DIR}/NotoSans_400Regular.ttf" "${VEL_THAI_WORDS}")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "${f} is missing: run scripts/setup first")
  endif()
endforeach()

file(STRINGS "${VEL_QJS_DIR}/quickjs.h" _qjs_minor REGEX "^#define QJS_VERSION_MINOR ")
file(STRINGS "${VEL_QJS_DIR}/quickjs.h" _qjs_major REGEX "^#define QJS_VERSION_MAJOR ")
string(REGEX REPLACE ".* ([0-9]+).*" "\\1" _qjs_minor "${_qjs_minor}")
string(REGEX REPLACE ".* ([0-9]+).*" "\\1" _qjs_major "${_qjs_major}")
if(_qjs_major EQUAL 0 AND _qjs_minor LESS 18)
  message(FATAL_ERROR "quickjs-ng 0.18 or later is needed, found 0.${_qjs_minor}")
endif()

# The engine is third-party C: our warning set does not apply to it.
add_library(quickjs STATIC
  ${VEL_QJS_DIR}/quickjs.c ${VEL_QJS_DIR}/libregexp.c
  ${VEL_QJS_DIR}/libunicode.c ${VEL_QJS_DIR}/dtoa.c)
set_target_properties(quickjs PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE)
target_compile_options(quickjs PRIVATE -funsigned-char -w)
target_include_directories(quickjs SYSTEM PUBLIC ${VEL_QJS_DIR})
target_link_libraries(quickjs PUBLIC m Threads::Threads)
if(VEL_TESTS OR VEL_FUZZ)
  # The engine's own assertions catch a leaked value in JS_FreeRuntime: keep them on
  # wherever page scripts are tested, whatever the build type says about NDEBUG.
  target_compile_options(quickjs PRIVATE -UNDEBUG)
endif()

if(VEL_FUZZ)
  # Fuzz targets exercise our parsers, not the engine: spare CI the slow instrumented build.
  set_target_properties(quickjs PROPERTIES COMPILE_OPTIONS "-funsigned-char;-w;-O1;-UNDEBUG")
endif()
