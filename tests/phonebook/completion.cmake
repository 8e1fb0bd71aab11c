# Recipient completion and the number picker, over a small contact table of the tests' own.
set(PLIMSA_CONTACT_TABLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContactTable.cpp ${CMAKE_CURRENT_LIST_DIR}/ContactTable.h)

foreach(test completion_entries completion_picker)
  plimsa_add_test(${test}
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp ${PLIMSA_CONTACT_TABLE_SOURCES}
                  LIBS phonebook Qt5::Widgets
                  LABELS phonebook completion
                  TIMEOUT 60)
endforeach()

# The popup grabs keyboard and mouse, which the offscreen platform cannot do.
plimsa_add_test(completion_keys
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/completion_keys.cpp ${PLIMSA_CONTACT_TABLE_SOURCES}
                LIBS phonebook Qt5::Widgets
                LABELS phonebook completion
                TIMEOUT 60
                XVFB)
