add_library(cupsserver STATIC ${CMAKE_CURRENT_LIST_DIR}/CupsServer.cpp ${CMAKE_CURRENT_LIST_DIR}/CupsServer.h
            ${CMAKE_CURRENT_LIST_DIR}/ThreePageJob.cpp ${CMAKE_CURRENT_LIST_DIR}/ThreePageJob.h)
target_include_directories(cupsserver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(cupsserver PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(cupsserver PUBLIC capturefixture Qt5::Core)

plimsa_add_test(printcapture_cups SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cups.cpp LIBS capturefixture cupsserver rootonly
                TIMEOUT 120)
