# The sessions as the installed back end reads them through sd-login, from session files laid
# in a private mount namespace (a plain user's inside a user namespace of its own).
plimsa_add_test(printcapture_logindsessions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logindsessions.cpp
                LIBS logindsessions)
