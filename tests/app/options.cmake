# Options dialog and its SOAP account check, against the loopback SOAP peer.
plimsa_add_test(app_options_check
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/options_check.cpp
  LIBS app testpeers
  LABELS app
  TIMEOUT 120)
plimsa_add_test(app_options_dialog
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/options_dialog.cpp
  LIBS app testpeers
  LABELS app
  TIMEOUT 180)
