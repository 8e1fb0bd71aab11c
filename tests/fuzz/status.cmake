# libFuzzer target for the reader of the provider's XML answers (status check and upload
# answer), its sources compiled again with coverage and the sanitizers; tests/fuzz/run-fuzzers
# runs it on corpus/fax_service_reply/.
add_executable(fuzz_fax_service_reply ${CMAKE_CURRENT_LIST_DIR}/fax_service_reply.cpp
               ${CMAKE_SOURCE_DIR}/client/send/FaxServiceReply.cpp ${CMAKE_SOURCE_DIR}/client/send/FaxServiceReply.h
               ${CMAKE_SOURCE_DIR}/client/app/StatusReply.cpp ${CMAKE_SOURCE_DIR}/client/app/StatusReply.h)
target_include_directories(fuzz_fax_service_reply PRIVATE ${CMAKE_SOURCE_DIR}/client/app ${CMAKE_SOURCE_DIR}/client/send)
target_compile_options(fuzz_fax_service_reply PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_options(fuzz_fax_service_reply PRIVATE -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_libraries(fuzz_fax_service_reply PRIVATE Qt5::Core)
