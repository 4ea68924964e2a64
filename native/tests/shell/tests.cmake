# The window shell's tests: core units, and the real shell in Xvfb windows with the fixture pages.
quillory_pack_pages(quillory_fixture_pages "${QUILLORY_NATIVE_DIR}/tests/fixtures/dist-test")

add_executable(quillory_shell_core_test "${CMAKE_CURRENT_LIST_DIR}/core_test.cpp")
target_link_libraries(quillory_shell_core_test PRIVATE quillory_shell_core quillory_fixture_pages
                      GTest::gtest_main)
target_compile_definitions(quillory_shell_core_test PRIVATE
  QUILLORY_FIXTURE_DIR="${QUILLORY_NATIVE_DIR}/tests/fixtures/dist-test"
  QUILLORY_PACK_TOOL="$<TARGET_FILE:quillory_pack_pages_tool>")
add_dependencies(quillory_shell_core_test quillory_pack_pages_tool)
gtest_discover_tests(quillory_shell_core_test DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT} PROPERTIES TIMEOUT 300)

add_executable(quillory_shell_test "${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp")
target_link_libraries(quillory_shell_test PRIVATE quillory_shell_testing quillory_fixture_pages
                      quillory_test_main_loop quillory_web_view_driver GTest::gtest)
# Keyboard focus is one per display, and so is a compositor: the focus and compositor tests must
# not share the display with other windows.
gtest_discover_tests(quillory_shell_test DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT}
                     PROPERTIES TIMEOUT 600 PROCESSORS ${QUILLORY_GUI_TEST_PROCESSORS}
                     TEST_FILTER "-ShellEvents.Focus*:ShellCompositor.*")
gtest_discover_tests(quillory_shell_test DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT}
                     PROPERTIES TIMEOUT 600 RUN_SERIAL ON TEST_FILTER "ShellEvents.Focus*:ShellCompositor.*")

# The shell benchmark (not part of the tests): cmake --build build --target bench_shell
include("${QUILLORY_NATIVE_DIR}/bench/shell/bench.cmake")

# The toolkit's shared pointers through our instrumented standard library code: a library built
# like JavaScriptCore (no RTTI, no sanitizers, no inlining) and a program built like ours.
add_library(quillory_engine_without_rtti SHARED "${CMAKE_CURRENT_LIST_DIR}/engine_without_rtti.cpp")
target_compile_options(quillory_engine_without_rtti PRIVATE -fno-rtti -fno-sanitize=all -O0)
target_link_options(quillory_engine_without_rtti PRIVATE -fno-sanitize=all)
add_executable(quillory_shared_release_probe "${CMAKE_CURRENT_LIST_DIR}/shared_release_probe.cpp")
target_link_libraries(quillory_shared_release_probe PRIVATE quillory_engine_without_rtti)
add_test(NAME sanitizer.toolkit_shared_pointers COMMAND quillory_shared_release_probe)
