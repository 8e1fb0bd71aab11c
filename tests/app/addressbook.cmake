# The address-book window over real sources: a folder of contact files and the fake
# address-book library of the phone-book tests.
plimsa_add_test(tst_phonebookwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_phonebookwindow.cpp LIBS app
                LABELS app phonebook)
add_dependencies(tst_phonebookwindow fakeaddressbook)
