plimsa_add_test(tst_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp LIBS app)
# Window titles as the X11 window system gets them (read with xprop).
plimsa_add_test(tst_windowtitles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowtitles.cpp LIBS app LABELS app XVFB)
