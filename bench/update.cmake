# The update program's download of a 100 MB installer from the loopback HTTPS peer (saved and
# verified) against curl and md5sum on the same file; run it under tests/run-isolated.
add_executable(bench_update_download ${CMAKE_CURRENT_LIST_DIR}/update_download.cpp)
target_compile_options(bench_update_download PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_update_download PRIVATE benchsupport)
add_dependencies(bench_update_download updater)
