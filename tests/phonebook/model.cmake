# The phone-book model over the desktop's address-book service, against a real service on
# a private session bus (one per run: it takes seconds to start).
plimsa_add_test(tst_wabmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wabmodel.cpp LIBS app Qt5::GuiPrivate
                WRAPPER ${CMAKE_CURRENT_LIST_DIR}/with-address-book-service LABELS peers TIMEOUT 240)
# The same model where no service answers on the session bus.
add_test(NAME tst_wabmodel_no_service
         COMMAND ${CMAKE_SOURCE_DIR}/tests/run-isolated $<TARGET_FILE:tst_wabmodel> serviceAbsentGivesClosedEmptyModel)
set_tests_properties(tst_wabmodel_no_service PROPERTIES TIMEOUT 60
                     ENVIRONMENT "PLIMSA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;PLIMSA_SOURCE_DIR=${CMAKE_SOURCE_DIR};PLIMSA_TEST_NO_SERVICE=1")
# The phone-book model over a folder of contact files and its folder watch, with real files.
plimsa_add_test(tst_wincontactsmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wincontactsmodel.cpp
                LIBS phonebook TIMEOUT 120)
# The same model's own steps over a fake address-book library, loaded as the real one is.
add_library(fakeaddressbook MODULE ${CMAKE_CURRENT_LIST_DIR}/FakeAddressBook.cpp)
set_target_properties(fakeaddressbook PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                      CXX_VISIBILITY_PRESET hidden PREFIX lib)
target_include_directories(fakeaddressbook PRIVATE ${CMAKE_SOURCE_DIR}/platform)
target_compile_options(fakeaddressbook PRIVATE ${PLIMSA_WARNINGS})
plimsa_add_test(tst_wabmodel_fake SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wabmodel_fake.cpp LIBS phonebook TIMEOUT 60)
add_dependencies(tst_wabmodel_fake fakeaddressbook)
