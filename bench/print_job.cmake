# The print back end's copy and comment scan of a 50 MB job against cat, and its memory.
add_executable(bench_print_job ${CMAKE_CURRENT_LIST_DIR}/print_job_bench.cpp)
target_compile_options(bench_print_job PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_print_job PRIVATE printcapture benchsupport)
