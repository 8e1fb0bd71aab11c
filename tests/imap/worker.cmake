# The IMAP worker and its Dovecot test peer.
plimsa_add_test(worker_dovecot_fixture SOURCES ${CMAKE_CURRENT_LIST_DIR}/workerDovecotFixture.cpp
                LIBS testpeers Qt5::Network LABELS imap dovecot worker TIMEOUT 120)
plimsa_add_test(worker_requests
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/workerRequests.cpp ${CMAKE_CURRENT_LIST_DIR}/workerProbe.h
                LIBS imap testpeers LABELS imap dovecot worker TIMEOUT 180)
plimsa_add_test(worker_races
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/workerRaces.cpp ${CMAKE_CURRENT_LIST_DIR}/workerProbe.h
                LIBS imap testpeers LABELS imap dovecot worker TIMEOUT 240)
