# The fax upload from the send window against the loopback HTTPS server: the request on the
# wire, the provider's answers, cancelling, TLS failures, dropped and silent connections.
plimsa_add_test(send_upload
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/upload_window.cpp ${CMAKE_CURRENT_LIST_DIR}/TestSendHost.h
  LIBS send testpeers
  LABELS send
  TIMEOUT 300)
# The form on its own: a boundary that the contents hold is drawn again.
plimsa_add_test(send_upload_form
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/upload_form.cpp
  LIBS send
  LABELS send
  TIMEOUT 60)
