// The transcribe_local command: base64 audio in, local whisper.cpp transcript out.
//
//   quillory::transcribe_local(audio_base64, "audio/wav", [](quillory::shell::CommandResult r) {
//     // r: JSON string with the transcript, or an error text naming the failed step
//   });
//
// Configuration comes from WHISPER_CPP_PATH and WHISPER_MODEL_PATH on every call. The audio is
// written to a private folder of the call's own in the temporary directory (run_folder.hpp), the
// program runs without blocking the event loop, the folder is removed with all that the program
// left in it, and the reply follows when the program has ended.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/whisper_runner.hpp"
#include "shell/command_result.hpp"

namespace quillory {

// What the command takes from the system, so that tests can drive every step.
struct TranscribeLocalSystem {
  // An environment variable's value; nothing when it is unset or not valid UTF-8.
  std::function<std::optional<std::string>(const char* name)> read_environment;
  std::function<std::chrono::system_clock::time_point()> now;
  // The temporary directory, absolute and ending in "/".
  std::function<std::string()> temp_directory;
  std::function<void(std::string program, std::string model, std::string audio,
                     std::function<void(WhisperRun)> done)>
      run_whisper;
};

// The process environment, the system clock, $TMPDIR (else /tmp) and the real runner.
TranscribeLocalSystem real_transcribe_local_system();

std::optional<std::string> read_environment_text(const char* name);
std::string system_temp_directory();

// temp_directory + "quillory_" + nanoseconds since 1970 (0 before 1970) + ".wav".
std::string temp_wav_path(const std::string& temp_directory, std::chrono::system_clock::time_point now);

// Creates or truncates `path` for its owner only (mode 0600) and writes all of `bytes`. The name
// may be in a directory that other users share: a symbolic link, a file with a second name,
// anything but a regular file, or another user's file found there is refused, not written to.
// The error is the text after "write temp wav: ".
std::expected<void, std::string> write_private_file(const std::string& path, std::string_view bytes);

void transcribe_local(std::string audio_base64, std::string mime, shell::CommandReply reply);
void transcribe_local(std::string audio_base64, std::string mime, shell::CommandReply reply,
                      const TranscribeLocalSystem& system);

}  // namespace quillory
