plimsa_add_test(tst_scheduling SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scheduling.cpp LIBS app LABELS app TIMEOUT 120)
