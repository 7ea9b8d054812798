# Rectangles of block, absolute and flex layout against a headless chromium on
# the pages in chromium_pages/ (each page says what it covers).
find_program(VEL_CHROMIUM chromium)
if(VEL_CHROMIUM)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB VEL_CHROMIUM_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/chromium_pages/*.html)
  foreach(page ${VEL_CHROMIUM_PAGES})
    get_filename_component(name ${page} NAME_WE)
    add_test(NAME chromium_compare.${name}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/chromium_compare.py
                     $<TARGET_FILE:velui-probe> ${VEL_FONT_DIR} ${page})
    set_tests_properties(chromium_compare.${name} PROPERTIES TIMEOUT 300)
  endforeach()
else()
  message(STATUS "chromium not found: the layout comparison with it is not run (scripts/setup installs it)")
endif()
