# What the benchmarks share: the raw TLS IMAP client they compare with, memory and timing.
add_library(benchsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchSupport.h
            ${CMAKE_CURRENT_LIST_DIR}/WireClient.cpp ${CMAKE_CURRENT_LIST_DIR}/WireClient.h)
target_include_directories(benchsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(benchsupport PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(benchsupport PUBLIC testpeers Qt5::Network)
