# The application's command bodies: local transcription, the whisper.cpp runner, the secret store,
# the microphone grant, the System audio source and the data folder's room, as the static library
# quillory_commands.
add_library(quillory_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whisper_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcribe_local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/microphone_grant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_room.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_audio_answers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_audio_pipewire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_audio_pulseaudio.cpp
)
target_include_directories(quillory_commands PUBLIC "${QUILLORY_NATIVE_DIR}/src")
target_link_libraries(quillory_commands
  PUBLIC nlohmann_json::nlohmann_json PkgConfig::GIO
  # Only the microphone grant's body uses WebKit; its header names the view without it.
  PRIVATE PkgConfig::WEBKIT PkgConfig::LIBSECRET PkgConfig::PIPEWIRE PkgConfig::PULSE
)
