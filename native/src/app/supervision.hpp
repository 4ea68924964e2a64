// What the supervising process does once the application's process has ended: start it again
// after the web engine ended it with an abort, end with it otherwise.
//
//   quillory::RestartRecord restarts;
//   const quillory::AfterEnd next =
//       quillory::after_end(wait_status, asked_to_end, restarts, std::chrono::steady_clock::now());
//   if (next == quillory::AfterEnd::give_up)
//     write_stderr_line(quillory::gave_up_text(WTERMSIG(wait_status), restarts.size() + 1));
//
// The engine's process launcher ends the whole program through g_error (SIGTRAP or SIGABRT) when
// a web process dies while it starts; nothing inside the program can catch that. A signal the
// user or the system sent on purpose (SIGTERM, SIGKILL, …), a signal that reached the supervisor
// first, and every exit status end the supervisor as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quillory {

using RestartRecord = std::vector<std::chrono::steady_clock::time_point>;

// A program that crashes this often within a minute crashes at every start.
inline constexpr std::size_t kRestartsPerMinute = 5;

enum class AfterEnd { end, restart, give_up };

// `wait_status` as waitpid gives it. A restart is recorded in `restarts`, which keeps only the last
// minute's.
AfterEnd after_end(int wait_status, bool asked_to_end, RestartRecord& restarts,
                   std::chrono::steady_clock::time_point now);

// True for the signals of a crash: an abort, a breakpoint trap, a bad memory access, …
bool is_crash_signal(int signal);

// "Quillory ended unexpectedly (SIGTRAP); it is started again."
std::string restart_text(int signal);
// Why the supervisor stopped: "Quillory ended unexpectedly (SIGABRT) 6 times within a minute, so it
// is not started again."
std::string gave_up_text(int signal, std::size_t times);

}  // namespace quillory
