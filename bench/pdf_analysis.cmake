# The PDF page scan as the send window drives it, over 500 image pages and 2,000 text pages
# written by Ghostscript at run time, against one read of the file and against pdfinfo.
add_executable(bench_pdf_analysis ${CMAKE_CURRENT_LIST_DIR}/pdf_analysis.cpp)
target_compile_options(bench_pdf_analysis PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_pdf_analysis PRIVATE send benchsupport)
