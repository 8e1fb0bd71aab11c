# libFuzzer target for the PDF page scan, its source compiled again with coverage and the
# sanitizers; tests/fuzz/run-fuzzers runs it on corpus/pdf_page_scan/.
add_executable(fuzz_pdf_page_scan ${CMAKE_CURRENT_LIST_DIR}/pdf_page_scan.cpp
               ${CMAKE_SOURCE_DIR}/client/send/PdfPageScan.cpp ${CMAKE_SOURCE_DIR}/client/send/PdfPageScan.h
               ${CMAKE_SOURCE_DIR}/client/send/PdfPatterns.cpp ${CMAKE_SOURCE_DIR}/client/send/PdfPatterns.h)
target_include_directories(fuzz_pdf_page_scan PRIVATE ${CMAKE_SOURCE_DIR}/client/send)
target_compile_options(fuzz_pdf_page_scan PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_options(fuzz_pdf_page_scan PRIVATE -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
target_link_libraries(fuzz_pdf_page_scan PRIVATE Qt5::Core)
