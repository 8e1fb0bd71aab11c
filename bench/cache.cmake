# Storing fetched headers through the cache worker and loading them back into the model,
# against plain prepared statements through the same SQLite driver.
add_executable(bench_cache ${CMAKE_CURRENT_LIST_DIR}/cache_bench.cpp)
target_compile_options(bench_cache PRIVATE ${PLIMSA_WARNINGS})
target_link_libraries(bench_cache PRIVATE mailbox benchsupport Qt5::Sql Qt5::Gui)
