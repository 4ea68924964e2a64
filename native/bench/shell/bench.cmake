# The shell's benchmark programs and the `bench_shell` target that runs them side by side.
quillory_pack_pages(quillory_bench_pages "${CMAKE_CURRENT_LIST_DIR}/pages")

add_executable(quillory_bench_shell_window EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/shell_window.cpp")
target_link_libraries(quillory_bench_shell_window PRIVATE quillory_shell quillory_bench_pages)

add_executable(quillory_bench_peer_window EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/peer_window.cpp")
target_link_libraries(quillory_bench_peer_window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)

# The whole application on the built pages, when dist/ holds them.
set(QUILLORY_BENCH_PROGRAMS quillory_bench_shell_window quillory_bench_peer_window)
if(TARGET quillory_pages)
  add_executable(quillory_bench_app_window EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/app_window.cpp")
  target_link_libraries(quillory_bench_app_window PRIVATE quillory_app quillory_pages PkgConfig::WEBKIT)
  list(APPEND QUILLORY_BENCH_PROGRAMS quillory_bench_app_window)
endif()

add_custom_target(bench_shell
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/run.sh" "${CMAKE_BINARY_DIR}"
  DEPENDS ${QUILLORY_BENCH_PROGRAMS}
  USES_TERMINAL)
