# The application's tests: argument reading and replies, the generated description and its
# generator, the description thread, and the shipped program started as a user starts it.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

add_executable(quillory_app_tests
  "${CMAKE_CURRENT_LIST_DIR}/handler_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/description_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/description_thread_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/generator_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/program_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/allocation_failure_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/supervision_test.cpp"
  "${QUILLORY_NATIVE_DIR}/src/app/allocation_failure.cpp")
target_link_libraries(quillory_app_tests PRIVATE quillory_app quillory_supervision quillory_test_main_loop PkgConfig::X11 GTest::gtest_main)
target_compile_definitions(quillory_app_tests PRIVATE
  QUILLORY_NATIVE_DIR="${QUILLORY_NATIVE_DIR}"
  QUILLORY_GEN_DESCRIPTION="$<TARGET_FILE:quillory_gen_description>"
  QUILLORY_PROGRAM="$<TARGET_FILE:quillory>")
add_dependencies(quillory_app_tests quillory quillory_gen_description)
# The program's own tests open its windows; the rest need no display.
gtest_discover_tests(quillory_app_tests DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT}
                     PROPERTIES TIMEOUT 600 TEST_FILTER "-ProgramOnADisplay.*")
gtest_discover_tests(quillory_app_tests DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT}
                     PROPERTIES TIMEOUT 600 PROCESSORS ${QUILLORY_GUI_TEST_PROCESSORS}
                     TEST_FILTER "ProgramOnADisplay.*")

# The handler behind the real bridge, with test pages in both windows of the real description.
quillory_pack_pages(quillory_app_test_pages "${CMAKE_CURRENT_LIST_DIR}/pages")
add_executable(quillory_app_bridge_test "${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp")
target_link_libraries(quillory_app_bridge_test PRIVATE quillory_app quillory_app_test_pages GTest::gtest_main)
gtest_discover_tests(quillory_app_bridge_test DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT}
                     PROPERTIES TIMEOUT 600 PROCESSORS ${QUILLORY_GUI_TEST_PROCESSORS})
