# libFuzzer targets for the IMAP client's parsers of outside input: FETCH answers, encoded
# words, MIME messages and the Date rule. The parser sources are compiled again here with
# coverage and the sanitizers, so that the fuzzer sees into them.
set(PLIMSA_IMAP_DIR ${CMAKE_SOURCE_DIR}/client/imap)
add_library(imap_fuzz_parsers STATIC
    ${PLIMSA_IMAP_DIR}/FaxField.cpp ${PLIMSA_IMAP_DIR}/FaxField.h
    ${PLIMSA_IMAP_DIR}/HeaderDecoder.cpp ${PLIMSA_IMAP_DIR}/HeaderDecoder.h
    ${PLIMSA_IMAP_DIR}/Imap.cpp ${PLIMSA_IMAP_DIR}/Imap.h
    ${PLIMSA_IMAP_DIR}/ImapResponse.cpp ${PLIMSA_IMAP_DIR}/ImapResponse.h
    ${PLIMSA_IMAP_DIR}/ImapTransport.h
    ${PLIMSA_IMAP_DIR}/MailDecoder.cpp ${PLIMSA_IMAP_DIR}/MailDecoder.h
    ${PLIMSA_IMAP_DIR}/SslImapTransport.cpp ${PLIMSA_IMAP_DIR}/SslImapTransport.h
    ${PLIMSA_IMAP_DIR}/UidFlags.cpp ${PLIMSA_IMAP_DIR}/UidFlags.h)
target_include_directories(imap_fuzz_parsers PUBLIC ${PLIMSA_IMAP_DIR})
target_compile_options(imap_fuzz_parsers PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer-no-link ${PLIMSA_FUZZ_SANITIZERS})
target_link_libraries(imap_fuzz_parsers PUBLIC platform Qt5::Core Qt5::Network)

foreach(target imap_fetch_answer imap_decode_header imap_parse_message imap_date)
  add_executable(fuzz_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_compile_options(fuzz_${target} PRIVATE ${PLIMSA_WARNINGS} -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer ${PLIMSA_FUZZ_SANITIZERS})
  target_link_libraries(fuzz_${target} PRIVATE imap_fuzz_parsers)
endforeach()
