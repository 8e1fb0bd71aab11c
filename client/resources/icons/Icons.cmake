# Renders the hand-drawn SVG icons to PNG at build time and lists them in a
# generated resource file, so the code refers to them as ":/<name>.png".
#
# Include from client/resources/CMakeLists.txt, then add both variables to the
# resource library, e.g.
#   include(${CMAKE_CURRENT_SOURCE_DIR}/icons/Icons.cmake)
#   add_library(resources STATIC ${PLIMSA_ICON_QRC} ${PLIMSA_ICON_PNGS})
# Listing the PNGs as sources puts their render rules in that target, so they
# exist (and are fresh) before AUTORCC compiles icons.qrc.
#
# Sets PLIMSA_ICON_QRC (path of icons.qrc) and PLIMSA_ICON_PNGS (PNG paths).

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(_plimsa_icon_src ${CMAKE_CURRENT_LIST_DIR})
set(_plimsa_icon_out ${CMAKE_CURRENT_BINARY_DIR}/icons)
file(MAKE_DIRECTORY ${_plimsa_icon_out})

# Tool bar, menu and list icons are drawn on a 32 px grid; the application
# icon is large enough for any window manager or tray to scale down from.
set(_plimsa_small_icons
  mobile info add_user kaddressbook todo openpdf savepdf fax_business
  agt_reload forward phone_business doc fax_home seen unseen mail_delete
  phone_home preview signature)
set(_plimsa_large_icons Plimsa Plimsa_unread)

# Icons reuse each other's glyphs through <use>, so any SVG change may alter
# any PNG; re-rendering all of them costs well under a second.
file(GLOB _plimsa_icon_svgs CONFIGURE_DEPENDS
  ${_plimsa_icon_src}/*.svg ${_plimsa_icon_src}/parts/*.svg)

set(PLIMSA_ICON_PNGS)
set(_plimsa_icon_qrc_files)
foreach(_name IN LISTS _plimsa_small_icons _plimsa_large_icons)
  set(_svg ${_plimsa_icon_src}/${_name}.svg)
  if(NOT EXISTS ${_svg})
    message(FATAL_ERROR "Icon source missing: ${_svg}")
  endif()
  if(_name IN_LIST _plimsa_large_icons)
    set(_size 512)
  else()
    set(_size 32)
  endif()
  set(_png ${_plimsa_icon_out}/${_name}.png)
  add_custom_command(
    OUTPUT ${_png}
    COMMAND ${RSVG_CONVERT} --width=${_size} --height=${_size} --output=${_png} ${_svg}
    DEPENDS ${_plimsa_icon_svgs}
    COMMENT "Rendering icon ${_name}.png"
    VERBATIM)
  list(APPEND PLIMSA_ICON_PNGS ${_png})
  string(APPEND _plimsa_icon_qrc_files "    <file alias=\"${_name}.png\">${_name}.png</file>\n")
endforeach()

# Written through configure_file so an unchanged list leaves the file's time
# stamp alone and does not force a resource rebuild at every configure.
set(PLIMSA_ICON_QRC ${_plimsa_icon_out}/icons.qrc)
file(WRITE ${_plimsa_icon_out}/icons.qrc.in
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n${_plimsa_icon_qrc_files}  </qresource>\n</RCC>\n")
configure_file(${_plimsa_icon_out}/icons.qrc.in ${PLIMSA_ICON_QRC} COPYONLY)

unset(_plimsa_icon_src)
unset(_plimsa_icon_out)
unset(_plimsa_small_icons)
unset(_plimsa_large_icons)
unset(_plimsa_icon_svgs)
unset(_plimsa_icon_qrc_files)
unset(_name)
unset(_svg)
unset(_size)
unset(_png)
