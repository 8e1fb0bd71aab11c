# The IMAP client: wire behaviour against the scripted TLS fake, and the answer, header and
# MIME parsers on plain bytes.
plimsa_add_test(imap_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/imap_session.cpp
                LIBS imap testpeers Qt5::Network LABELS imap imap TIMEOUT 120)
plimsa_add_test(imap_decoding SOURCES ${CMAKE_CURRENT_LIST_DIR}/imap_decoding.cpp
                LIBS imap LABELS imap imap TIMEOUT 60)
