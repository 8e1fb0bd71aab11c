plimsa_add_test(tst_headerrange SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_headerrange.cpp LIBS app)
