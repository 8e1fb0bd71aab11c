plimsa_add_test(tst_outage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outage.cpp
                LIBS app testpeers LABELS app dovecot TIMEOUT 300)
