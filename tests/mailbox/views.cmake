# The folder tabs: per-folder views over the mailbox model, their sorting and gestures.
set(PLIMSA_VIEWS_FIXTURE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/views_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/views_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/cache_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cache_fixture.h)

foreach(test views_tab views_sort views_gestures views_purge)
  plimsa_add_test(${test}
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp ${PLIMSA_VIEWS_FIXTURE_SOURCES}
                  LIBS mailboxviews Qt5::Sql Qt5::Widgets
                  LABELS mailbox views
                  TIMEOUT 60)
  target_compile_definitions(${test} PRIVATE FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")
endforeach()
