# The real client's send window on real display servers of a desktop session: a headless
# Weston and Xvfb with an authority file, named by the user's service manager on a bus of the
# test's own.
add_library(desktopsession STATIC ${CMAKE_CURRENT_LIST_DIR}/DesktopSession.cpp ${CMAKE_CURRENT_LIST_DIR}/DesktopSession.h)
target_include_directories(desktopsession PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(desktopsession PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(desktopsession PUBLIC capturefixture Qt5::Core)

plimsa_add_test(printcapture_desktopsession SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopsession.cpp
                LIBS desktopsession cupsserver TIMEOUT 120)
add_dependencies(printcapture_desktopsession Fax plimsa-gs)
