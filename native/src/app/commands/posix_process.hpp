// Runs a program with captured output without blocking the GLib main loop.
//
//   quillory::run_process("/usr/bin/whisper-cli", {"whisper-cli", "-h"},
//                         [](quillory::ProcessOutcome outcome) { /* on the loop thread */ });
//
// Standard input is /dev/null, standard output and error are drained concurrently, the child is
// reaped, and `done` runs once, from the default main context, when both streams have ended and
// the child has exited. A program that cannot be started (exec fails) is an error, never an exit
// status.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace quillory {

struct ProcessExit {
  int wait_status = 0;  // as waitpid reports it
  std::string standard_output;
  std::string standard_error;

  // Exited by itself with status 0; a program killed by a signal has failed.
  bool succeeded() const;
};

// The error is the OS error text of what stopped the start of the program or the wait for it.
using ProcessOutcome = std::expected<ProcessExit, std::string>;
using ProcessDone = std::function<void(ProcessOutcome)>;

// `file` is executed; `arguments[0]` is the name the program sees. The child runs with umask 077
// so that whatever it creates is private to the user. `done` may run before this returns (when the
// start fails) or later from the default GLib main context.
void run_process(const std::string& file, const std::vector<std::string>& arguments, ProcessDone done);

}  // namespace quillory
