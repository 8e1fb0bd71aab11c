# The phone book's full loads, reloads and deletions from the contacts folder and from the
# address-book service, with the address-book window open.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_LIBEBOOK REQUIRED IMPORTED_TARGET libebook-1.2)
add_executable(bench_phonebook ${CMAKE_CURRENT_LIST_DIR}/phonebook_bench.cpp)
target_compile_options(bench_phonebook PRIVATE ${PLIMSA_WARNINGS})
# GLib's headers use the word Qt reserves for its signals.
target_compile_definitions(bench_phonebook PRIVATE QT_NO_KEYWORDS PLIMSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# Qt's window-system interface queues keys as a platform plugin does.
target_link_libraries(bench_phonebook PRIVATE benchsupport app Qt5::GuiPrivate PkgConfig::BENCH_LIBEBOOK)
