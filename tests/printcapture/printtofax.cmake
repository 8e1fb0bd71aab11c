# Printing to the fax printer through a print system of the test's own up to the real
# client's send window and its Ghostscript conversion.
plimsa_add_test(printcapture_printtofax SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_printtofax.cpp
                LIBS capturefixture cupsserver pdfpages TIMEOUT 120)
add_dependencies(printcapture_printtofax Fax plimsa-gs)
