# A 20 MB PDF sent from the send window to the loopback HTTPS server (in a child process, so
# that the server's copies of the body stay out of the measured memory), against curl posting
# the same multipart body to the same endpoint in the same run.
add_executable(bench_upload ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp ${CMAKE_SOURCE_DIR}/tests/send/TestSendHost.h)
target_include_directories(bench_upload PRIVATE ${CMAKE_SOURCE_DIR}/tests/send)
target_compile_options(bench_upload PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_upload PRIVATE send testpeers benchsupport)
