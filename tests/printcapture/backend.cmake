# The back end over listed sessions, the fake client it starts in whole-process runs, and a
# listener of the user's that stands for a client already running.
add_executable(tandrel_listed_sessions ${CMAKE_CURRENT_LIST_DIR}/listed_tandrel.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ListedSessions.cpp ${CMAKE_CURRENT_LIST_DIR}/ListedSessions.h)
target_compile_options(tandrel_listed_sessions PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(tandrel_listed_sessions PRIVATE logindsessions)

add_executable(fake_fax ${CMAKE_CURRENT_LIST_DIR}/fake_fax.cpp)
target_compile_options(fake_fax PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(fake_fax PRIVATE platform Qt5::Core Qt5::Network)

add_executable(notice_listener ${CMAKE_CURRENT_LIST_DIR}/notice_listener.cpp)
target_compile_options(notice_listener PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(notice_listener PRIVATE Qt5::Core Qt5::Network)

add_library(capturefixture STATIC ${CMAKE_CURRENT_LIST_DIR}/CaptureFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/CaptureFixture.h)
target_include_directories(capturefixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(capturefixture PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(capturefixture PUBLIC Qt5::Core)
add_dependencies(capturefixture Tandrel tandrel_listed_sessions fake_fax notice_listener)

plimsa_add_test(printcapture_backend SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backend.cpp
                LIBS capturefixture Qt5::Network)
