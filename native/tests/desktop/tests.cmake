# The "System audio" source on a private sound server (plain PulseAudio, or a PipeWire that stops
# answering), asked for by a small program.
add_executable(quillory_system_audio_probe "${CMAKE_CURRENT_LIST_DIR}/system_audio_probe.cpp")
target_link_libraries(quillory_system_audio_probe PRIVATE quillory_commands)
add_executable(quillory_pulseaudio_tests
  "${CMAKE_CURRENT_LIST_DIR}/sound_server.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/system_audio_pulseaudio_test.cpp")
add_dependencies(quillory_pulseaudio_tests quillory_system_audio_probe)
target_compile_definitions(quillory_pulseaudio_tests PRIVATE
  QUILLORY_SYSTEM_AUDIO_PROBE="$<TARGET_FILE:quillory_system_audio_probe>")
target_link_libraries(quillory_pulseaudio_tests PRIVATE GTest::gtest_main)
gtest_discover_tests(quillory_pulseaudio_tests DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT} PROPERTIES TIMEOUT 300)

# The built pages in the real shell under Xvfb, driven from the test through the web views.
# Needs the pages in dist/ (npm run build in web/); without them there is nothing to test.
if(EXISTS "${QUILLORY_DIST_DIR}/index.html")
  add_executable(quillory_desktop_tests
    "${CMAKE_CURRENT_LIST_DIR}/desktop_shell.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/call_keeping_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/glyphs_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/history_rows_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/sound_server.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/overlay_hud_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/packaged_ocr_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/pulseaudio_call_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/saved_call_store_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/two_voice_call_test.cpp")
  target_link_libraries(quillory_desktop_tests PRIVATE quillory_app quillory_pages quillory_web_view_driver GTest::gtest)
  # The local-whisper stand-in of the call tests: names each segment's voice by its pitch.
  add_executable(quillory_voice_pitch_whisper "${CMAKE_CURRENT_LIST_DIR}/voice_pitch_whisper.cpp")
  add_dependencies(quillory_desktop_tests quillory_voice_pitch_whisper)
  target_compile_definitions(quillory_desktop_tests PRIVATE
    QUILLORY_VOICE_PITCH_WHISPER="$<TARGET_FILE:quillory_voice_pitch_whisper>")
  gtest_discover_tests(quillory_desktop_tests DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT}
                       PROPERTIES TIMEOUT 600 PROCESSORS ${QUILLORY_GUI_TEST_PROCESSORS}
                       TEST_FILTER "-PackagedOcrInTheShell.*")
  # The system-audio benchmark (not part of the tests): run by hand, see the file's opening comment.
  add_executable(quillory_system_audio_bench EXCLUDE_FROM_ALL
    "${CMAKE_CURRENT_LIST_DIR}/desktop_shell.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/sound_server.cpp"
    "${QUILLORY_NATIVE_DIR}/bench/desktop/system_audio_bench.cpp")
  target_include_directories(quillory_system_audio_bench PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
  target_link_libraries(quillory_system_audio_bench PRIVATE quillory_app quillory_pages quillory_web_view_driver GTest::gtest)
  # The history benchmark (not part of the tests, but built with them so it keeps building):
  # native/bench/history/run.sh builds and runs it.
  add_executable(quillory_history_bench EXCLUDE_FROM_ALL
    "${CMAKE_CURRENT_LIST_DIR}/desktop_shell.cpp"
    "${QUILLORY_NATIVE_DIR}/bench/history/history_bench.cpp")
  target_include_directories(quillory_history_bench PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
  target_link_libraries(quillory_history_bench PRIVATE quillory_app quillory_pages quillory_web_view_driver GTest::gtest)
  # The Start Call benchmark (not part of the tests, but built with them so it keeps building):
  # native/bench/call_start/run.sh builds and runs it.
  add_executable(quillory_call_start_bench EXCLUDE_FROM_ALL
    "${CMAKE_CURRENT_LIST_DIR}/desktop_shell.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/sound_server.cpp"
    "${QUILLORY_NATIVE_DIR}/bench/call_start/call_start_bench.cpp")
  target_include_directories(quillory_call_start_bench PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
  target_compile_definitions(quillory_call_start_bench PRIVATE QUILLORY_DIST_DIR="${QUILLORY_DIST_DIR}")
  target_link_libraries(quillory_call_start_bench PRIVATE quillory_app quillory_pages quillory_web_view_driver GTest::gtest)
  # Loading the OCR engine and its English data takes longer than a page test.
  gtest_discover_tests(quillory_desktop_tests DISCOVERY_TIMEOUT ${QUILLORY_TEST_LISTING_TIMEOUT}
                       PROPERTIES TIMEOUT 900 PROCESSORS ${QUILLORY_GUI_TEST_PROCESSORS}
                       TEST_FILTER "PackagedOcrInTheShell.*")
endif()
