// Runs the whisper.cpp command-line program on an audio file and turns its outcome into a reply.
//
//   quillory::run_whisper_cli(program, model, "/tmp/quillory_1.wav", [](quillory::WhisperRun run) {
//     std::remove(run.audio_path.c_str());
//     auto text = quillory::finish_whisper_run(std::move(run));   // transcript or error message
//   });
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/posix_process.hpp"

namespace quillory {

struct WhisperRun {
  std::string program_path;  // as read from the environment, for the error message
  std::string audio_path;
  ProcessOutcome outcome;    // error: why the program could not be run
};

// The argument vector: the program path as read, then -m <model> -f <audio> -otxt -of <audio> -nt.
std::vector<std::string> whisper_arguments(const std::string& program_path,
                                           const std::string& model_path,
                                           const std::string& audio_path);

// Where the program is looked for by a bare name: our own executable's directory, then PATH.
struct ProgramSearch {
  std::string executable_directory;
  std::string path_variable;
};
ProgramSearch current_program_search();

// The file to execute for `program_path`, or why there is none ("program path has no file name",
// "program not found"). A path holding "/" is used as it is (relative to the working directory).
// A bare name is looked for in our executable's directory, then in each absolute PATH entry, and
// only an executable regular file counts; unlike a shell, empty and relative PATH entries are
// skipped, so the working directory is never searched. There are no ".exe" rules on this system.
std::expected<std::string, std::string> resolve_program(const std::string& program_path,
                                                        const ProgramSearch& search);

// Starts the program and calls `done` once it has ended (or could not be started).
void run_whisper_cli(std::string program_path, std::string model_path, std::string audio_path,
                     std::function<void(WhisperRun)> done);

// The trimmed transcript on success, else "could not run whisper.cpp at …" or "whisper.cpp failed: …".
// Reads and removes the transcript file beside the audio file after a successful run.
std::expected<std::string, std::string> finish_whisper_run(WhisperRun run);

}  // namespace quillory
