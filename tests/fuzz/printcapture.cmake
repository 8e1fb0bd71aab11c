# libFuzzer targets for the print back end's comment scan (through the job copy) and the job
# notice, their sources compiled again with coverage and the sanitizers; tests/fuzz/run-fuzzers
# runs them on corpus/job_comment_scan/ and corpus/job_notice/.
set(PRINTCAPTURE_DIR ${CMAKE_SOURCE_DIR}/printcapture)
set(POSIX_DIR ${CMAKE_SOURCE_DIR}/platform/posix)
foreach(target job_comment_scan job_notice)
  add_executable(fuzz_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
                 ${PRINTCAPTURE_DIR}/JobCancel.cpp ${PRINTCAPTURE_DIR}/JobCommentScan.cpp ${PRINTCAPTURE_DIR}/JobCopy.cpp
                 ${POSIX_DIR}/JobNotice.cpp)
  target_include_directories(fuzz_${target} PRIVATE ${PRINTCAPTURE_DIR} ${POSIX_DIR})
  target_compile_options(fuzz_${target} PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
endforeach()
