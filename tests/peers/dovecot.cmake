# The Dovecot fixture reads the IMAP flag bits of the IMAP layer (a header only).
target_include_directories(testpeers PUBLIC ${CMAKE_SOURCE_DIR}/client/imap)
