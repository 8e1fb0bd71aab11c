# Every text of the client that goes through tr() has its German, English and Spanish
# translation.
find_program(LUPDATE lupdate REQUIRED)
add_test(NAME catalogues_complete
         COMMAND ${CMAKE_SOURCE_DIR}/tools/catalogues.py check ${LUPDATE} ${CMAKE_SOURCE_DIR}/client
                 ${CMAKE_SOURCE_DIR}/client/resources/translations ${CMAKE_CURRENT_BINARY_DIR}/extracted.ts)
