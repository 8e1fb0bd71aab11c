plimsa_add_test(tst_receiving SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receiving.cpp
                LIBS app testpeers LABELS app dovecot TIMEOUT 240)
plimsa_add_test(tst_quitmirror SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quitmirror.cpp
                LIBS app testpeers LABELS app dovecot TIMEOUT 300)
plimsa_add_test(tst_cacherecovery SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cacherecovery.cpp
                LIBS app testpeers LABELS app dovecot TIMEOUT 300)
