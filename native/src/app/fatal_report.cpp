// Fatal-error reports on standard error.
#include "app/fatal_report.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>

namespace quillory {

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  // A reader that went away must not kill the process with SIGPIPE before it can exit with its
  // status: hold the signal back during the write and drop it if the write raised it.
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  const bool was_pending = [&] {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
  }();

  std::string_view rest = text;
  bool broken_pipe = false;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      broken_pipe = written < 0 && errno == EPIPE;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (broken_pipe && !was_pending) {
    const timespec no_wait{};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void report_failure(std::string_view thread, std::string_view message, std::source_location where) {
  const std::string file = std::filesystem::path(where.file_name()).filename().string();
  write_stderr_line("thread '" + std::string(thread) + "' failed at " + file + ":" +
                    std::to_string(where.line()) + ":" + std::to_string(where.column()) + ": " +
                    std::string(message));
}

int report_fatal(std::string_view message, std::source_location where) {
  report_failure("main", message, where);
  return fatal_exit_status;
}

}  // namespace quillory
