# The fuzz targets and their driver. `./test.sh fuzz` runs them for a bounded time; the native
# suite replays the corpus, so every input that once found a fault stays a test.
add_executable(quillory_fuzz "${CMAKE_CURRENT_LIST_DIR}/driver.cpp" "${CMAKE_CURRENT_LIST_DIR}/targets.cpp")
target_link_libraries(quillory_fuzz PRIVATE quillory_app quillory_shell_core)
add_test(NAME fuzz.corpus_replay
         COMMAND quillory_fuzz --corpus "${CMAKE_CURRENT_LIST_DIR}/corpus"
                 --findings "${CMAKE_BINARY_DIR}/fuzz-findings" --seconds 0)
