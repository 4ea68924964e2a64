# Tests of the application commands: unit and process tests, the secret store against a private
# gnome-keyring, and the microphone grant in a real WebKitGTK view.
add_executable(quillory_print_args ${CMAKE_CURRENT_LIST_DIR}/print_arguments.cpp)

add_executable(quillory_commands_test
  ${CMAKE_CURRENT_LIST_DIR}/base64_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whisper_runner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcribe_local_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_audio_answers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/coalesced_run_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_room_test.cpp
)
target_link_libraries(quillory_commands_test PRIVATE quillory_commands quillory_test_main_loop PkgConfig::PULSE GTest::gtest_main)
add_dependencies(quillory_commands_test quillory_print_args)
gtest_discover_tests(quillory_commands_test DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT} PROPERTIES TIMEOUT 300)

add_executable(quillory_secret_store_test ${CMAKE_CURRENT_LIST_DIR}/secret_store_test.cpp)
target_link_libraries(quillory_secret_store_test PRIVATE quillory_commands quillory_test_main_loop PkgConfig::LIBSECRET
                      GTest::gtest_main)
add_test(NAME secret_store.keyring
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/secret_store_session.sh --restart-check
          $<TARGET_FILE:quillory_secret_store_test>)
add_test(NAME secret_store.no_service COMMAND quillory_secret_store_test --gtest_filter=NoSecretService.*)
set_tests_properties(secret_store.no_service PROPERTIES
  ENVIRONMENT "QUILLORY_SECRET_PHASE=no-service;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillory-bus")
# A short time limit, so that the test of a service that never answers ends soon; the default
# limit gets one run of that test of its own.
set_tests_properties(secret_store.keyring PROPERTIES ENVIRONMENT "QUILLORY_SECRET_TIMEOUT_MS=2000")
add_test(NAME secret_store.default_limit
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/secret_store_session.sh $<TARGET_FILE:quillory_secret_store_test>
          --gtest_filter=SecretStore.AServiceThatNeverAnswers*)
set_tests_properties(secret_store.keyring secret_store.no_service secret_store.default_limit PROPERTIES TIMEOUT 600)

add_executable(quillory_microphone_grant_test ${CMAKE_CURRENT_LIST_DIR}/microphone_grant_test.cpp)
target_link_libraries(quillory_microphone_grant_test PRIVATE quillory_commands quillory_web_view_driver PkgConfig::GTK3 GTest::gtest)
add_test(NAME microphone_grant COMMAND quillory_microphone_grant_test)
set_tests_properties(microphone_grant PROPERTIES TIMEOUT 600 PROCESSORS ${QUILLORY_GUI_TEST_PROCESSORS})

# The pages' road through the real shell and the application's handler.
add_executable(quillory_commands_end_to_end_test ${CMAKE_CURRENT_LIST_DIR}/end_to_end_test.cpp)
target_link_libraries(quillory_commands_end_to_end_test PRIVATE quillory_app quillory_web_view_driver ${QUILLORY_PROGRAM_PAGES} GTest::gtest)
add_test(NAME commands_end_to_end
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/secret_store_session.sh
          $<TARGET_FILE:quillory_commands_end_to_end_test>)
set_tests_properties(commands_end_to_end PROPERTIES TIMEOUT 900 PROCESSORS ${QUILLORY_GUI_TEST_PROCESSORS}
                     ENVIRONMENT "QUILLORY_SECRET_TIMEOUT_MS=2000")

# Built and run by hand (see the file's opening comment): the test runs do not need it.
add_executable(quillory_commands_bench EXCLUDE_FROM_ALL "${QUILLORY_NATIVE_DIR}/bench/commands/transcribe_local_bench.cpp")
target_link_libraries(quillory_commands_bench PRIVATE quillory_commands)
