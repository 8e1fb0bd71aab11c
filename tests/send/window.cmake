# The send window on its own: form, menus, page analysis, copies, recipient rules and checks.
plimsa_add_test(tst_sendwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendwindow.cpp ${CMAKE_CURRENT_LIST_DIR}/TestSendHost.h
  LIBS send
  LABELS send
  TIMEOUT 120)

# The completion keystrokes need a real display: the popup grabs the keyboard.
plimsa_add_test(tst_sendcompletion
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendcompletion.cpp ${CMAKE_CURRENT_LIST_DIR}/TestSendHost.h
  LIBS send
  LABELS send
  XVFB
  TIMEOUT 120)
