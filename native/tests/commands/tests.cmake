# Tests of the application commands: unit and process tests, the secret store against a private
# gnome-keyring, and the microphone grant in a real WebKitGTK view.
add_executable(quillory_print_args tests/commands/print_arguments.cpp)

add_executable(quillory_commands_test
  tests/commands/base64_test.cpp
  tests/commands/utf8_test.cpp
  tests/commands/whisper_runner_test.cpp
  tests/commands/transcribe_local_test.cpp
)
target_link_libraries(quillory_commands_test PRIVATE quillory_commands GTest::gtest_main)
add_dependencies(quillory_commands_test quillory_print_args)
gtest_discover_tests(quillory_commands_test PROPERTIES TIMEOUT 60 ENVIRONMENT "LANG=C;LC_ALL=C")
