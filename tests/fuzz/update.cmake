# libFuzzer target for the reader of the update description, its source compiled again with
# coverage and the sanitizers; tests/fuzz/run-fuzzers runs it on corpus/update_description/.
add_executable(fuzz_update_description ${CMAKE_CURRENT_LIST_DIR}/update_description.cpp
               ${CMAKE_SOURCE_DIR}/updater/UpdateDescription.cpp ${CMAKE_SOURCE_DIR}/updater/UpdateDescription.h)
target_include_directories(fuzz_update_description PRIVATE ${CMAKE_SOURCE_DIR}/updater)
target_compile_options(fuzz_update_description PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_options(fuzz_update_description PRIVATE -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_libraries(fuzz_update_description PRIVATE Qt5::Core)
