add_library(pdfpages STATIC ${CMAKE_CURRENT_LIST_DIR}/PdfPages.cpp ${CMAKE_CURRENT_LIST_DIR}/PdfPages.h)
target_include_directories(pdfpages PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(pdfpages PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(pdfpages PUBLIC Qt5::Core)

plimsa_add_test(printcapture_ghostscript SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ghostscript.cpp LIBS pdfpages)
add_dependencies(printcapture_ghostscript plimsa-gs)
