# libFuzzer target for the reading of a contact file into a phone-book row (KContacts's
# parser and our mapping of names and numbers); runs on corpus/contact_file/.
find_package(KF5Contacts REQUIRED)
set(PHONEBOOK_DIR ${CMAKE_SOURCE_DIR}/client/phonebook)
add_executable(fuzz_contact_file ${CMAKE_CURRENT_LIST_DIR}/contact_file.cpp
               ${PHONEBOOK_DIR}/ContactFile.cpp ${PHONEBOOK_DIR}/ContactFile.h
               ${PHONEBOOK_DIR}/PhonebookModel.cpp ${PHONEBOOK_DIR}/PhonebookModel.h)
target_include_directories(fuzz_contact_file PRIVATE ${PHONEBOOK_DIR})
target_compile_options(fuzz_contact_file PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_options(fuzz_contact_file PRIVATE -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_libraries(fuzz_contact_file PRIVATE KF5::Contacts Qt5::Gui Qt5::Core)
