# The PDF page and paper-size scan over PDFs written by Ghostscript and rewritten by qpdf at
# test time, and hand-written files.
plimsa_add_test(send_pdf_page_scan
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pdf_page_scan.cpp ${CMAKE_CURRENT_SOURCE_DIR}/PdfPatternsReference.h
  LIBS send
  LABELS send
  TIMEOUT 120)
