# libFuzzer target for the reader of the provider's answer to an upload, its sources compiled
# again with coverage and the sanitizers; tests/fuzz/run-fuzzers runs it on corpus/send_file_reply/.
add_executable(fuzz_send_file_reply ${CMAKE_CURRENT_LIST_DIR}/send_file_reply.cpp
               ${CMAKE_SOURCE_DIR}/client/send/FaxServiceReply.cpp ${CMAKE_SOURCE_DIR}/client/send/FaxServiceReply.h
               ${CMAKE_SOURCE_DIR}/client/send/SendFileReply.h)
target_include_directories(fuzz_send_file_reply PRIVATE ${CMAKE_SOURCE_DIR}/client/send)
target_compile_options(fuzz_send_file_reply PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_options(fuzz_send_file_reply PRIVATE -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_libraries(fuzz_send_file_reply PRIVATE Qt5::Core)
