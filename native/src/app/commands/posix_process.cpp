// Starting a program with captured output: a vfork-style child that execs at once, both output
// pipes and the exit watched from the GLib main loop so that the windows stay responsive.
#include "app/commands/posix_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <glib-unix.h>
#include <glib.h>

#include "app/commands/os_error.hpp"

extern char** environ;

namespace quillory {
namespace {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

// The read end does not block, since the main loop drains it; the write end, the child's, does.
std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe pipe{Fd(fds[0]), Fd(fds[1])};
  const int flags = fcntl(pipe.read_end.get(), F_GETFL);
  if (flags < 0 || fcntl(pipe.read_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(errno);
  return pipe;
}

// The child runs on a stack that we mapped ourselves and shares our memory until execve: the
// address sanitizer cannot follow that stack, so the child's functions are left uninstrumented.
#define QUILLORY_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// Puts `fd` at `target` in the child, without close-on-exec; false when that failed.
QUILLORY_CHILD_CODE bool move_to(int fd, int target) {
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

// What the child needs, prepared before it starts: it shares our memory until execve, so it must
// not allocate, lock or touch anything else.
struct ChildSetup {
  const char* file;
  char* const* argv;
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  int max_fd;
  int exec_error;  // set by the child when execve fails
};

// Runs in the child, on a stack of its own, with every signal blocked. Only async-signal-safe calls.
QUILLORY_CHILD_CODE int exec_child(void* data) {
  auto* setup = static_cast<ChildSetup*>(data);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  umask(077);

  // A program started without its standard streams in place would read or write whatever
  // descriptor happens to sit there: that is a failed start, reported like a failed execve.
  if (!move_to(setup->stdin_fd, STDIN_FILENO) || !move_to(setup->stdout_fd, STDOUT_FILENO) ||
      !move_to(setup->stderr_fd, STDERR_FILENO)) {
    setup->exec_error = errno;
    _exit(127);
  }
  // Descriptors the rest of the process opened without close-on-exec must not reach the program.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < setup->max_fd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execve(setup->file, setup->argv, environ);
  setup->exec_error = errno;
  _exit(127);
}

// Starts the child the way posix_spawn does (CLONE_VM | CLONE_VFORK): a fork() of a window
// process with hundreds of megabytes resident copies its page tables and makes every later write
// fault, which stalls the windows far longer than the program itself takes to start. posix_spawn
// itself cannot give the child its umask (077, so that whisper.cpp's transcript file is private),
// hence the hand-made clone. We resume once the child has exec'd or failed to.
std::expected<pid_t, int> start_child(ChildSetup& setup) {
  constexpr std::size_t kStackSize = 256 * 1024;
  void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return std::unexpected(errno);
  // No signal handler of ours may run in the child while it shares our memory.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = clone(exec_child, static_cast<char*>(stack) + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  munmap(stack, kStackSize);
  if (pid < 0) return std::unexpected(clone_error);
  return pid;
}

void reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int descriptor_limit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 20) {
    return 1 << 16;
  }
  return static_cast<int>(limit.rlim_cur);
}

// One running child: two streams to drain and one exit to wait for.
struct RunningProcess {
  struct Stream {
    Fd fd;
    std::string* buffer;
    RunningProcess* owner;
  };

  ProcessDone done;
  ProcessExit exit;
  Stream output;
  Stream error;
  int read_error = 0;
  int pending = 3;  // two streams and the exit

  void finish_one() {
    if (--pending > 0) return;
    ProcessDone reply = std::move(done);
    ProcessOutcome outcome = read_error != 0 ? ProcessOutcome(std::unexpected(os_error_text(read_error)))
                                             : ProcessOutcome(std::move(exit));
    delete this;
    reply(std::move(outcome));
  }
};

gboolean on_stream_ready(gint fd, GIOCondition, gpointer data) {
  auto* stream = static_cast<RunningProcess::Stream*>(data);
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      stream->buffer->append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (got < 0) stream->owner->read_error = errno;
    stream->fd.reset();
    stream->owner->finish_one();
    return G_SOURCE_REMOVE;
  }
}

void on_child_exit(GPid, gint wait_status, gpointer data) {
  auto* process = static_cast<RunningProcess*>(data);
  process->exit.wait_status = wait_status;
  process->finish_one();
}

}  // namespace

bool ProcessExit::succeeded() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

void run_process(const std::string& file, const std::vector<std::string>& arguments, ProcessDone done) {
  const auto fail = [&done](int error_number) { done(std::unexpected(os_error_text(error_number))); };

  Fd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_input.get() < 0) return fail(errno);
  auto output = make_pipe();
  if (!output) return fail(output.error());
  auto error = make_pipe();
  if (!error) return fail(error.error());

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ChildSetup setup{file.c_str(), argv.data(), null_input.get(), output->write_end.get(), error->write_end.get(),
                   descriptor_limit(), 0};
  const auto pid = start_child(setup);
  if (!pid) return fail(pid.error());
  if (setup.exec_error != 0) {
    reap(*pid);
    return fail(setup.exec_error);
  }

  // Only the child may hold the write ends, so each stream ends when the program (and anything
  // it started) has closed it.
  null_input.reset();
  output->write_end.reset();
  error->write_end.reset();

  auto* process = new RunningProcess{};
  process->done = std::move(done);
  process->output = {std::move(output->read_end), &process->exit.standard_output, process};
  process->error = {std::move(error->read_end), &process->exit.standard_error, process};
  for (RunningProcess::Stream* stream : {&process->output, &process->error}) {
    g_unix_fd_add(stream->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stream_ready,
                  stream);
  }
  g_child_watch_add(*pid, on_child_exit, process);
}

}  // namespace quillory
