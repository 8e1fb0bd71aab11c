# Fax status check: the reader of the provider's XML answers, the status texts, and the
# check itself against the loopback HTTPS server.
plimsa_add_test(app_status_reply
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/status_reply.cpp
  LIBS app
  LABELS app
  TIMEOUT 60)
plimsa_add_test(app_status_check
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/status_check.cpp
  LIBS app testpeers
  LABELS app
  TIMEOUT 120)
