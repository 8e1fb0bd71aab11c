plimsa_add_test(tst_sendintake SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendintake.cpp LIBS app LABELS app send)
