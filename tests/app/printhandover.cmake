plimsa_add_test(tst_printhandover SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_printhandover.cpp LIBS app LABELS app send)
plimsa_add_test(tst_noticesocketblocked SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_noticesocketblocked.cpp LIBS app LABELS app)
