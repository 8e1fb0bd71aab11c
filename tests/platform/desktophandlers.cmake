# Documents shown through the desktop's applications when this program is itself one of them.
add_executable(open_document ${CMAKE_CURRENT_LIST_DIR}/open_document.cpp)
target_compile_options(open_document PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(open_document PRIVATE platform)

plimsa_add_test(platform_desktophandlers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktophandlers.cpp LIBS Qt5::Core)
add_dependencies(platform_desktophandlers open_document)
