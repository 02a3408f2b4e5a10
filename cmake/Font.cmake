# The 8x8 code page 437 screen font, generated at build time from Debian's console-setup-linux VGA8 font.
set(VOR_FONT_FILE /usr/share/consolefonts/Uni2-VGA8.psf.gz CACHE FILEPATH "PSF console font with a Unicode table")
if(NOT EXISTS ${VOR_FONT_FILE})
  message(FATAL_ERROR "The screen font ${VOR_FONT_FILE} is missing: install console-setup-linux "
                      "(scripts/deps.sh) or set VOR_FONT_FILE to an 8x8 PSF font with a Unicode table.")
endif()
add_executable(vor_fontgen ${CMAKE_CURRENT_SOURCE_DIR}/cmake/fontgen.cpp)
target_link_libraries(vor_fontgen PRIVATE ZLIB::ZLIB)
set(VOR_FONT_HEADER ${CMAKE_CURRENT_BINARY_DIR}/generated/font8x8.h)
add_custom_command(
  OUTPUT ${VOR_FONT_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND vor_fontgen ${VOR_FONT_HEADER} ${VOR_FONT_FILE}
  DEPENDS vor_fontgen ${VOR_FONT_FILE}
  COMMENT "Generating the 8x8 screen font from ${VOR_FONT_FILE}"
  VERBATIM)
list(APPEND VOR_GENERATED_SOURCES ${VOR_FONT_HEADER})
