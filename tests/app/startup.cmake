plimsa_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LIBS Qt5::Core TIMEOUT 300)
add_dependencies(tst_startup Fax)
