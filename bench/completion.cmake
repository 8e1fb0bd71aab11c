# One keystroke of recipient completion over 5,000 contacts, against a plain filter of the
# same entries.
add_executable(bench_completion ${CMAKE_CURRENT_LIST_DIR}/completion_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/phonebook/ContactTable.cpp ${CMAKE_SOURCE_DIR}/tests/phonebook/ContactTable.h)
target_include_directories(bench_completion PRIVATE ${CMAKE_SOURCE_DIR}/tests/phonebook)
target_compile_options(bench_completion PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_completion PRIVATE phonebook benchsupport Qt5::Widgets)
