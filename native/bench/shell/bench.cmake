# The shell's benchmark programs and the `bench_shell` target that runs them side by side.
quillory_pack_pages(quillory_bench_pages "${CMAKE_CURRENT_LIST_DIR}/pages")

add_executable(quillory_bench_shell_window EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/shell_window.cpp")
target_link_libraries(quillory_bench_shell_window PRIVATE quillory_shell quillory_bench_pages)

add_executable(quillory_bench_peer_window EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/peer_window.cpp")
target_link_libraries(quillory_bench_peer_window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)

add_custom_target(bench_shell
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/run.sh" "${CMAKE_BINARY_DIR}"
  DEPENDS quillory_bench_shell_window quillory_bench_peer_window
  USES_TERMINAL)
