# Cache database worker and mailbox tree model.
set(PLIMSA_CACHE_FIXTURE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cache_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cache_fixture.h)

foreach(test cache_schema cache_store model_load model_roles model_structure)
  plimsa_add_test(${test}
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp ${PLIMSA_CACHE_FIXTURE_SOURCES}
                  LIBS mailbox Qt5::Sql Qt5::Gui
                  LABELS mailbox cache
                  TIMEOUT 120)
  target_compile_definitions(${test} PRIVATE FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")
endforeach()
