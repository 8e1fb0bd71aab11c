# plimsa_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [TIMEOUT <s>] [XVFB])
# Builds a QtTest executable and registers it with CTest. Each run gets a fresh HOME,
# XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR (tests/run-isolated), so no test sees the
# developer's settings, cache or sockets, and tests can run in parallel. XVFB runs it on a
# private X server (tests/run-xvfb) instead of the offscreen platform, for popups that grab.
function(plimsa_add_test name)
  cmake_parse_arguments(T "XVFB" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${PLIMSA_WARNINGS})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  set(display)
  if(T_XVFB)
    set(display ${CMAKE_SOURCE_DIR}/tests/run-xvfb)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/run-isolated ${display} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "PLIMSA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;PLIMSA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
