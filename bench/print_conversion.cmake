# The send window's conversion of a 100-page, 50 MB print job against the same Ghostscript
# command run by hand.
add_executable(bench_print_conversion ${CMAKE_CURRENT_LIST_DIR}/print_conversion_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/send/TestSendHost.h)
target_include_directories(bench_print_conversion PRIVATE ${CMAKE_SOURCE_DIR}/tests/send)
target_compile_options(bench_print_conversion PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_print_conversion PRIVATE send benchsupport)
add_dependencies(bench_print_conversion plimsa-gs)
