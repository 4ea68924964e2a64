// The supervising process's decision after the application ended, and its reports.
#include "app/supervision.hpp"

#include <sys/wait.h>

#include <csignal>
#include <cstring>

namespace quillory {

bool is_crash_signal(int signal) {
  switch (signal) {
    case SIGABRT:
    case SIGTRAP:
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

AfterEnd after_end(int wait_status, bool asked_to_end, RestartRecord& restarts,
                   std::chrono::steady_clock::time_point now) {
  // An exit status, a non-crash signal or a requested end all end supervision, and none of them is
  // recorded in restarts.
  if (asked_to_end || !WIFSIGNALED(wait_status) || !is_crash_signal(WTERMSIG(wait_status)))
    return AfterEnd::end;
  // Restarts a minute old or older are dropped; with restarts at 0, 10, 20, 30 and 40 s, a crash
  // at 50 s finds five entries and gives up without recording it.
  std::erase_if(restarts, [&](auto restarted) { return now - restarted >= std::chrono::minutes(1); });
  if (restarts.size() >= kRestartsPerMinute) return AfterEnd::give_up;
  restarts.push_back(now);
  return AfterEnd::restart;
}

namespace {

std::string signal_name(int signal) {
  // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown number, which is
  // then shown as "signal <n>".
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

}  // namespace

std::string restart_text(int signal) {
  return "Quillory ended unexpectedly (" + signal_name(signal) + "); it is started again.";
}

// The caller passes the count, including the crash that made it give up.
std::string gave_up_text(int signal, std::size_t times) {
  return "Quillory ended unexpectedly (" + signal_name(signal) + ") " + std::to_string(times) +
         " times within a minute, so it is not started again.";
}

}  // namespace quillory
