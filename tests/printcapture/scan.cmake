plimsa_add_test(printcapture_scan SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jobcommentscan.cpp LIBS printcapture)
