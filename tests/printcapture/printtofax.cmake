# Printing to the fax printer up to the real client's send window: through a print system of
# the test's own to the Ghostscript conversion, and a job cancelled during its copy.
plimsa_add_test(printcapture_printtofax SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_printtofax.cpp
                LIBS capturefixture cupsserver pdfpages rootonly TIMEOUT 120)
add_dependencies(printcapture_printtofax Fax plimsa-gs)
