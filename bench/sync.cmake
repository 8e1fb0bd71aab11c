# The main window's synchronisation of 10,000 fax mails (or as many as its argument says) (cold mirror, unchanged poll, poll
# after new faxes) against the wire time of the same commands, over TLS to a private
# Dovecot (the tests' peer; run it under tests/run-isolated).
add_executable(bench_sync ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp)
target_compile_options(bench_sync PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_sync PRIVATE app benchsupport)
