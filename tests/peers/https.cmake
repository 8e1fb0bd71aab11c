# The HTTPS test server's own test; its source lives in a subfolder so that it stays out of
# the testpeers library.
plimsa_add_test(peers_httpsserver
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/selftest/HttpsTestServerTest.cpp
  LIBS testpeers Qt5::Network
  LABELS peers
  TIMEOUT 120)
