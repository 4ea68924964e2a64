// The program a user starts: runs the application (quillory-app, beside it) as its child, starts it
// again when the web engine's abort ended it, and otherwise ends as the application did.
//
// It uses no toolkit and holds no window: what kills the application cannot reach it. A close,
// SIGTERM, SIGHUP or SIGINT ends the application (signals are passed on to it) and then this
// process, with the application's own exit status or signal.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/fatal_report.hpp"
#include "app/supervision.hpp"

namespace {

constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t application = 0;
volatile sig_atomic_t asked_to_end = 0;

void pass_on(int signal) {
  asked_to_end = 1;
  if (application > 0) kill(static_cast<pid_t>(application), signal);
}

// The application's program sits beside this one; the path never comes from the caller's input.
std::string application_path() {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return {};
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + "quillory-app";
}

// Started with signals blocked; the child takes back the caller's mask and default handlers.
pid_t start(const std::string& path, bool restarted, const sigset_t& caller_mask) {
  const pid_t supervisor = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The application must not outlive a supervisor that was killed outright.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != supervisor) _exit(0);
  for (const int signal : kPassedOn) std::signal(signal, SIG_DFL);
  sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  if (restarted) argv.push_back(const_cast<char*>("--restarted"));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  quillory::write_stderr_line("cannot start " + path + ": " + std::strerror(errno));
  _exit(127);
}

// Ends this process the way the application ended, so the caller reads the same status.
[[noreturn]] void end_like(int wait_status) {
  if (WIFEXITED(wait_status)) std::exit(WEXITSTATUS(wait_status));
  const int signal = WTERMSIG(wait_status);
  // The application's crash has been reported; a core file of this process would tell nothing.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

int main() {
  const std::string path = application_path();
  if (path.empty()) return quillory::report_fatal("cannot find the Quillory program");

  struct sigaction passing {};
  passing.sa_handler = pass_on;
  sigemptyset(&passing.sa_mask);
  for (const int signal : kPassedOn) sigaction(signal, &passing, nullptr);
  sigset_t passed_on, caller_mask;
  sigemptyset(&passed_on);
  for (const int signal : kPassedOn) sigaddset(&passed_on, signal);

  quillory::RestartRecord restarts;
  bool restarted = false;
  // Blocked except while the application runs: a signal that comes between two runs reaches the
  // next one, and none is lost before the child is known.
  sigprocmask(SIG_BLOCK, &passed_on, &caller_mask);
  for (;;) {
    const pid_t pid = start(path, restarted, caller_mask);
    if (pid < 0) return quillory::report_fatal(std::string("cannot start Quillory: ") + std::strerror(errno));
    application = pid;
    sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_BLOCK, &passed_on, nullptr);
    application = 0;

    const auto next = quillory::after_end(status, asked_to_end != 0, restarts, std::chrono::steady_clock::now());
    if (next == quillory::AfterEnd::end) end_like(status);
    if (next == quillory::AfterEnd::give_up) {
      quillory::write_stderr_line(quillory::gave_up_text(WTERMSIG(status), restarts.size() + 1));
      end_like(status);
    }
    quillory::write_stderr_line(quillory::restart_text(WTERMSIG(status)));
    // The session manager hands a started program its id once.
    unsetenv("DESKTOP_AUTOSTART_ID");
    restarted = true;
  }
}
