# scripts/install-printer run against a print system of the test's own.
plimsa_add_test(printcapture_installprinter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installprinter.cpp
                LIBS cupsserver rootonly TIMEOUT 120)
add_dependencies(printcapture_installprinter Tandrel Fax)
