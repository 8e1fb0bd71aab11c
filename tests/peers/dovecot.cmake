# The Dovecot fixture reads the IMAP flag bits of the IMAP layer (a header only).
target_include_directories(testpeers PUBLIC ${CMAKE_SOURCE_DIR}/client/imap)
# The configuration template it shares with tools/demo-provider, built in, so that a test
# program run as another user needs no way into the checkout.
target_sources(testpeers PRIVATE ${CMAKE_CURRENT_LIST_DIR}/peers.qrc)
# The peer run by whoever runs the tests: the probe starts it and reports its processes.
add_executable(dovecot_probe ${CMAKE_CURRENT_LIST_DIR}/selftest/dovecot_probe.cpp)
target_compile_options(dovecot_probe PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(dovecot_probe PRIVATE testpeers)
plimsa_add_test(peers_dovecot
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/selftest/DovecotServerTest.cpp
  LIBS rootonly
  LABELS peers dovecot
  TIMEOUT 240)
add_dependencies(peers_dovecot dovecot_probe)
