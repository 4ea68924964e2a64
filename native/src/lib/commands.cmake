# The application's command bodies: local transcription, the whisper.cpp runner, the secret store
# and the microphone grant, as the static library quillory_commands.
add_library(quillory_commands STATIC
  src/lib/base64.cpp
  src/lib/os_error.cpp
  src/lib/utf8.cpp
  src/lib/posix_process.cpp
  src/lib/whisper_runner.cpp
  src/lib/transcribe_local.cpp
  src/lib/secret_store.cpp
  src/lib/setup.cpp
)
target_include_directories(quillory_commands PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quillory_commands
  PUBLIC nlohmann_json::nlohmann_json PkgConfig::GIO PkgConfig::WEBKIT
  PRIVATE PkgConfig::LIBSECRET
)
