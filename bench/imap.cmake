# The client's flags and header fetches of 10,000 fax mails against the wire time of the
# same commands, over TLS to a private Dovecot (the tests' peer).
add_executable(bench_imap_headers ${CMAKE_CURRENT_LIST_DIR}/imap_headers.cpp)
target_compile_options(bench_imap_headers PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_imap_headers PRIVATE imap benchsupport)
