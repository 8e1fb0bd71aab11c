# Fax documents of the IMAP worker and the per-folder rewriting of fetched headers.
plimsa_add_test(documents_headers SOURCES ${CMAKE_CURRENT_LIST_DIR}/documents_headers.cpp
                LIBS imap LABELS imap documents)
plimsa_add_test(documents_requests
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/documents_requests.cpp ${CMAKE_CURRENT_LIST_DIR}/workerProbe.h
                LIBS imap testpeers LABELS imap dovecot documents TIMEOUT 180)
plimsa_add_test(documents_opener SOURCES ${CMAKE_CURRENT_LIST_DIR}/documents_opener.cpp
                LIBS platform LABELS imap documents)
