# The demo provider (tools/demo-provider) end to end: its private Dovecot, its HTTPS peer,
# the seeding of the client's settings, and a stop that leaves nothing running.
add_test(NAME peers_demo_provider
         COMMAND ${CMAKE_SOURCE_DIR}/tests/run-isolated ${CMAKE_CURRENT_LIST_DIR}/demo-smoke.sh)
set_tests_properties(peers_demo_provider PROPERTIES TIMEOUT 90 LABELS peers
                     ENVIRONMENT "PLIMSA_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
# The settings it seeds, read back through the client's own settings store. The source
# lives in a subfolder so that it stays out of the testpeers library.
plimsa_add_test(peers_demo_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo/DemoSettingsTest.cpp
  LIBS app
  LABELS peers
  TIMEOUT 60)
# The client's account check and status check against the running demo.
plimsa_add_test(peers_demo_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo/DemoClientTest.cpp
  LIBS app
  LABELS peers
  TIMEOUT 90)
# Two runs of the client on one demo: only the last one to end stops it.
add_test(NAME peers_demo_shared
         COMMAND ${CMAKE_SOURCE_DIR}/tests/run-isolated ${CMAKE_CURRENT_LIST_DIR}/demo-shared.sh)
set_tests_properties(peers_demo_shared PROPERTIES TIMEOUT 120 LABELS peers)
