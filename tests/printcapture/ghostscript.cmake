plimsa_add_test(printcapture_ghostscript SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ghostscript.cpp LIBS Qt5::Core)
add_dependencies(printcapture_ghostscript plimsa-gs)
