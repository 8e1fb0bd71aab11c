# Mailbox synchronisation: merging server flags, inserting fetched mails, the user's marks.
set(PLIMSA_SYNC_SUPPORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cache_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cache_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/sync_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sync_support.h)

foreach(test sync_flags sync_insert sync_convergence)
  plimsa_add_test(${test}
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp ${PLIMSA_SYNC_SUPPORT_SOURCES}
                  LIBS mailbox Qt5::Sql Qt5::Gui
                  LABELS mailbox sync
                  TIMEOUT 120)
  target_compile_definitions(${test} PRIVATE FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")
endforeach()
