# The sessions as the installed back end reads them through sd-login, from session files laid
# in a private mount namespace (root only).
plimsa_add_test(printcapture_logindsessions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logindsessions.cpp
                LIBS logindsessions)
