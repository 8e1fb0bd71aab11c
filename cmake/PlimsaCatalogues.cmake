# Compiled-in catalogues, shared by the programs that ship their own (the client, the update
# program). The translations live in tab-separated tables (see tools/catalogues.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(LCONVERT lconvert REQUIRED)
get_target_property(PLIMSA_LRELEASE Qt5::lrelease IMPORTED_LOCATION)
get_target_property(PLIMSA_RCC Qt5::rcc IMPORTED_LOCATION)
set(QT_TRANSLATIONS_DIR /usr/share/qt5/translations CACHE PATH "Qt's own catalogues")
set(PLIMSA_CATALOGUE_TOOL ${CMAKE_SOURCE_DIR}/tools/catalogues.py)

# plimsa_catalogues(<out-var> PREFIX <name> LANGUAGES <l...> [COLUMNS <l,l,...>]
#                   QT_LANGUAGES <l...> TABLES <tsv...>)
# Builds <name><lang>.qm for each language and qt_<lang>.qm for each Qt language in the
# current binary folder's "translations"; sets <out-var> to the list of .qm files.
function(plimsa_catalogues out)
  cmake_parse_arguments(C "" "PREFIX;COLUMNS" "LANGUAGES;QT_LANGUAGES;TABLES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/translations)
  file(MAKE_DIRECTORY ${dir})
  set(columns)
  if(C_COLUMNS)
    set(columns --columns ${C_COLUMNS})
  endif()
  set(files)
  foreach(lang IN LISTS C_LANGUAGES)
    set(ts ${dir}/${C_PREFIX}${lang}.ts)
    set(qm ${dir}/${C_PREFIX}${lang}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND Python3::Interpreter ${PLIMSA_CATALOGUE_TOOL} ${columns} ts ${lang} ${ts} ${C_TABLES}
      COMMAND ${PLIMSA_LRELEASE} -silent ${ts} -qm ${qm}
      DEPENDS ${PLIMSA_CATALOGUE_TOOL} ${C_TABLES}
      COMMENT "Catalogue ${C_PREFIX}${lang}")
    list(APPEND files ${qm})
  endforeach()
  # Debian's qt_xx.qm only names other catalogues; ours carries Qt's base texts themselves.
  # Where Debian has only regional ones (pt_BR), the first stands for the language.
  foreach(lang IN LISTS C_QT_LANGUAGES)
    set(source ${QT_TRANSLATIONS_DIR}/qtbase_${lang}.qm)
    if(NOT EXISTS ${source})
      file(GLOB regional ${QT_TRANSLATIONS_DIR}/qtbase_${lang}_*.qm)
      list(SORT regional)
      list(GET regional 0 source)
    endif()
    set(qm ${dir}/qt_${lang}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${LCONVERT} -i ${source} -o ${qm}
      DEPENDS ${source}
      COMMENT "Qt catalogue qt_${lang}")
    list(APPEND files ${qm})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# plimsa_qrc(<qrc-file> <prefix> <files...>): a resource file listing the files by their names.
function(plimsa_qrc qrc_file prefix)
  set(qrc "<RCC><qresource prefix=\"${prefix}\">\n")
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    string(APPEND qrc "  <file alias=\"${name}\">${file}</file>\n")
  endforeach()
  string(APPEND qrc "</qresource></RCC>\n")
  file(GENERATE OUTPUT ${qrc_file} CONTENT "${qrc}")
endfunction()

# plimsa_rcc(<name> <qrc> <deps...>): AUTORCC does not track generated files, so generated
# resources go through rcc here; appends the source to RESOURCE_SOURCES of the caller.
function(plimsa_rcc name qrc)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${PLIMSA_RCC} --name ${name} --output ${cpp} ${qrc}
    DEPENDS ${qrc} ${ARGN}
    COMMENT "Resources ${name}")
  set(RESOURCE_SOURCES ${RESOURCE_SOURCES} ${cpp} PARENT_SCOPE)
endfunction()
