# A send window on a print job, converted by the real Ghostscript through the wrapper.
plimsa_add_test(tst_printjob
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_printjob.cpp ${CMAKE_CURRENT_LIST_DIR}/TestSendHost.h ${CMAKE_CURRENT_LIST_DIR}/SendWindows.h
  LIBS send
  LABELS send
  TIMEOUT 180)
add_dependencies(tst_printjob plimsa-gs)
