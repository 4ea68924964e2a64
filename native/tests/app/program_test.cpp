// The shipped program as a user starts it: its exit statuses, its reports and its windows.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after GoogleTest's declarations of those names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "web_processes.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A started program; one that the test has not waited for is killed when the test ends early.
struct Started {
  pid_t pid = -1;
  int stderr_pipe = -1;
  bool reaped = false;

  Started() = default;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (stderr_pipe >= 0) close(stderr_pipe);
  }
};

// Starts the program with the given environment changes; `closed` lists the standard descriptors
// it starts without.
enum class Stderr { captured, reader_gone };

// False when the program could not be started.
[[nodiscard]] bool start(Started& started, const std::vector<std::string>& unset,
                         const std::vector<int>& closed = {}, Stderr stderr_kind = Stderr::captured) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    bool dropped = false;
    for (const std::string& name : unset) dropped = dropped || text.starts_with(name + "=");
    if (!dropped) environment.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);

  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  // Not the test's own output: a program left behind would keep the test runner waiting on it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);

  // SIGPIPE as a user's shell leaves it, whatever this test process does with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {const_cast<char*>(QUILLORY_PROGRAM), nullptr};
  const int spawned = posix_spawn(&started.pid, QUILLORY_PROGRAM, &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_ends[1]);
  if (spawned != 0) {
    started.pid = -1;
    close(pipe_ends[0]);
    return false;
  }
  started.stderr_pipe = pipe_ends[0];
  if (stderr_kind == Stderr::reader_gone) {
    close(started.stderr_pipe);
    started.stderr_pipe = -1;
  }
  return true;
}

struct Ended {
  std::optional<int> exit_status;  // nothing when it did not exit by itself in time
  std::optional<int> signal;       // what ended it, when a signal did
  std::string stderr_text;
};

Ended wait_for_end(Started& started, std::chrono::seconds limit = 60s) {
  Ended ended;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  while ((done = waitpid(started.pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  if (done == 0) {
    kill(started.pid, SIGKILL);
    waitpid(started.pid, &status, 0);
  } else if (WIFEXITED(status)) {
    ended.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ended.signal = WTERMSIG(status);
  }
  started.reaped = true;
  char buffer[4096];
  for (ssize_t n; started.stderr_pipe >= 0 && (n = read(started.stderr_pipe, buffer, sizeof buffer)) > 0;)
    ended.stderr_text.append(buffer, static_cast<std::size_t>(n));
  return ended;
}

const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY"};

TEST(ProgramWithoutADisplay, EndsWith101AndSaysWhy) {
  Started started;
  ASSERT_TRUE(start(started, no_display));
  Ended ended = wait_for_end(started);
  EXPECT_EQ(ended.exit_status, 101);
  EXPECT_NE(ended.stderr_text.find("thread 'main' failed at "), std::string::npos) << ended.stderr_text;
  EXPECT_NE(ended.stderr_text.find(": error while running Quillory: "), std::string::npos)
      << ended.stderr_text;
}

TEST(ProgramWithoutADisplay, EndsWith101WhenStartedWithoutStandardDescriptors) {
  for (const std::vector<int>& closed : {std::vector<int>{STDERR_FILENO},
                                         std::vector<int>{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}) {
    Started started;
    ASSERT_TRUE(start(started, no_display, closed));
    Ended ended = wait_for_end(started);
    EXPECT_EQ(ended.exit_status, 101) << closed.size() << " descriptors closed";
    EXPECT_EQ(ended.stderr_text, "") << "the report went nowhere, not into a file or pipe";
  }
}

TEST(ProgramWithoutADisplay, EndsWith101WhenNobodyReadsItsStandardError) {
  Started started;
  ASSERT_TRUE(start(started, no_display, {}, Stderr::reader_gone));
  EXPECT_EQ(wait_for_end(started).exit_status, 101) << "not killed by SIGPIPE while reporting";
}

TEST(ProgramWithoutADisplay, FirstRemovesTheRunFolderThatAKilledProgramLeftBehind) {
  char temp[] = "/tmp/quillory-program-test-XXXXXX";
  ASSERT_NE(mkdtemp(temp), nullptr);
  // A process id that has surely ended: a child that is gone.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string left = std::string(temp) + "/quillory-" + std::to_string(gone) + "-Ab12Cd";
  ASSERT_EQ(mkdir(left.c_str(), 0700), 0);
  const std::string audio = left + "/quillory_1700000000123456789.wav";
  ASSERT_EQ(close(open(audio.c_str(), O_WRONLY | O_CREAT, 0600)), 0);

  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old_tmpdir ? std::optional<std::string>(old_tmpdir) : std::nullopt;
  setenv("TMPDIR", temp, 1);
  Started started;
  const bool launched = start(started, no_display);
  if (saved) setenv("TMPDIR", saved->c_str(), 1);
  if (!saved) unsetenv("TMPDIR");
  ASSERT_TRUE(launched);
  EXPECT_EQ(wait_for_end(started).exit_status, 101);
  EXPECT_NE(access(left.c_str(), F_OK), 0) << "the folder of the killed run is still there";
  rmdir(temp);
}

// The process that started `pid`; 0 when it has gone.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto name_end = line.rfind(')');
  int parent = 0;
  if (name_end != std::string::npos) std::sscanf(line.c_str() + name_end + 2, "%*c %d", &parent);
  return parent;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    if (pid > 0 && parent_of(pid) == parent) found.push_back(pid);
  }
  return found;
}

// The program's top-level X windows, found by the process id that GTK puts on each: the program's
// own, or that of the application it runs as its child.
class ProgramWindows {
 public:
  // Other tests' windows come and go on the same display: asking about one that has just gone
  // is an X error, which must not end this test.
  explicit ProgramWindows(pid_t pid) : display_(XOpenDisplay(nullptr)), pid_(pid) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~ProgramWindows() {
    if (display_) XCloseDisplay(display_);
  }
  bool connected() const { return display_ != nullptr; }

  std::optional<Window> titled(const std::string& title) {
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent_return, &children, &count);
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i)
      if (is_the_programs(children[i]) && text(children[i], "_NET_WM_NAME") == title) found = children[i];
    if (children) XFree(children);
    return found;
  }

  // The process that made the window; 0 when unknown.
  pid_t owner(Window window) {
    const std::vector<long> pid = cardinal(window, "_NET_WM_PID", 1);
    return pid.size() == 1 ? static_cast<pid_t>(pid[0]) : 0;
  }

  bool is_the_programs(Window window) {
    const pid_t made_by = owner(window);
    return made_by != 0 && (made_by == pid_ || parent_of(made_by) == pid_);
  }

  // The smallest inner size the window manager may give the window; nothing when unset.
  std::optional<std::pair<int, int>> minimum_size(Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, window, &hints, &supplied) || !(hints.flags & PMinSize))
      return std::nullopt;
    return std::pair{hints.min_width, hints.min_height};
  }

  std::pair<int, int> size(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.width, attributes.height};
  }

  bool viewable(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  std::vector<long> cardinal(Window window, const char* property, long count = 2) {
    return read<long>(window, property, XA_CARDINAL, count);
  }

  std::string text(Window window, const char* property) {
    std::vector<unsigned char> bytes =
        read<unsigned char>(window, property, XInternAtom(display_, "UTF8_STRING", False), 1024);
    return std::string(bytes.begin(), bytes.end());
  }

  // What the close button of a window frame sends.
  void request_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  template <class Item>
  std::vector<Item> read(Window window, const char* property, Atom type, long count) {
    Atom actual_type;
    int format;
    unsigned long items, remaining;
    unsigned char* data = nullptr;
    std::vector<Item> out;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, count, False,
                           type, &actual_type, &format, &items, &remaining, &data) == Success &&
        data) {
      const Item* first = reinterpret_cast<const Item*>(data);
      out.assign(first, first + items);
    }
    if (data) XFree(data);
    return out;
  }

  Display* display_;
  long pid_;
};

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(ProgramOnADisplay, OpensTheMainWindowAndTheHiddenOverlayAndEndsWith0WhenClosed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (test.sh runs one)";
  Started started;
  ASSERT_TRUE(start(started, {"WAYLAND_DISPLAY"}));
  ProgramWindows windows(started.pid);
  ASSERT_TRUE(windows.connected());

  std::optional<Window> main;
  ASSERT_TRUE(eventually([&] { return (main = windows.titled("Quillory \u2014 AI Meeting Co-pilot")) &&
                                      windows.viewable(*main); }))
      << "no main window appeared";
  EXPECT_EQ(windows.size(*main), (std::pair{1120, 740}));
  EXPECT_EQ(windows.minimum_size(*main), (std::pair{760, 480}));
  // The icon is set before the windows exist, and each window takes it when it is realized.
  EXPECT_TRUE(eventually([&] { return windows.cardinal(*main, "_NET_WM_ICON") == std::vector<long>{32, 32}; }))
      << "the main window carries the 32x32 application icon";
  // A hidden GTK window may not have an X window at all yet; either way it is not on screen.
  const std::optional<Window> overlay = windows.titled("Quillory HUD");
  EXPECT_FALSE(overlay && windows.viewable(*overlay)) << "the overlay starts hidden";

  windows.request_close(*main);
  Ended ended = wait_for_end(started);
  EXPECT_EQ(ended.exit_status, 0) << ended.stderr_text;
}

constexpr const char* kMainTitle = "Quillory \u2014 AI Meeting Co-pilot";

// The application process whose main window is on screen, once there is one.
std::optional<pid_t> shown_application(ProgramWindows& windows) {
  std::optional<Window> main = windows.titled(kMainTitle);
  if (!main || !windows.viewable(*main)) return std::nullopt;
  return windows.owner(*main);
}

std::string command_line(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

TEST(ProgramOnADisplay, StartsTheApplicationAgainAsRestartedAfterItsEngineAbortedIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (test.sh runs one)";
  Started started;
  ASSERT_TRUE(start(started, {"WAYLAND_DISPLAY"}));
  ProgramWindows windows(started.pid);
  ASSERT_TRUE(windows.connected());
  std::optional<pid_t> first;
  ASSERT_TRUE(eventually([&] { return (first = shown_application(windows)).has_value(); })) << "no main window";
  EXPECT_EQ(command_line(*first).find("--restarted"), std::string::npos);

  // What g_error does to the program when a web process dies while the engine starts it.
  ASSERT_EQ(kill(*first, SIGABRT), 0);
  std::optional<pid_t> second;
  ASSERT_TRUE(eventually([&] { return (second = shown_application(windows)) && *second != *first; }))
      << "the application did not come back";
  EXPECT_NE(command_line(*second).find("--restarted"), std::string::npos) << command_line(*second);

  windows.request_close(*windows.titled(kMainTitle));
  Ended ended = wait_for_end(started);
  EXPECT_EQ(ended.exit_status, 0) << ended.stderr_text;
  EXPECT_NE(ended.stderr_text.find("Quillory ended unexpectedly (SIGABRT); it is started again."), std::string::npos)
      << ended.stderr_text;
}

TEST(ProgramOnADisplay, EndsWithTheApplicationWhenAskedToQuit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (test.sh runs one)";
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    Started started;
    ASSERT_TRUE(start(started, {"WAYLAND_DISPLAY"}));
    ProgramWindows windows(started.pid);
    ASSERT_TRUE(windows.connected());
    std::optional<pid_t> application;
    ASSERT_TRUE(eventually([&] { return (application = shown_application(windows)).has_value(); }))
        << "no main window, signal " << signal;
    ASSERT_EQ(kill(started.pid, signal), 0);
    Ended ended = wait_for_end(started);
    // The application closed its window as its close button would, and nothing started it again.
    EXPECT_EQ(ended.exit_status, 0) << "signal " << signal << ": " << ended.stderr_text;
    EXPECT_EQ(ended.stderr_text.find("started again"), std::string::npos) << ended.stderr_text;
    EXPECT_TRUE(eventually([&] { return kill(*application, 0) != 0; }, 10s)) << "the application outlived it";
  }
}

TEST(ProgramOnADisplay, EndsAsTheApplicationDidWhenItWasKilledOutright) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (test.sh runs one)";
  Started started;
  ASSERT_TRUE(start(started, {"WAYLAND_DISPLAY"}));
  ProgramWindows windows(started.pid);
  ASSERT_TRUE(windows.connected());
  std::optional<pid_t> application;
  ASSERT_TRUE(eventually([&] { return (application = shown_application(windows)).has_value(); }));
  ASSERT_EQ(kill(*application, SIGKILL), 0);
  Ended ended = wait_for_end(started);
  EXPECT_EQ(ended.signal, SIGKILL) << ended.stderr_text;
}

TEST(ProgramOnADisplay, StopsStartingTheApplicationAfterTooManyCrashesAndSaysWhy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (test.sh runs one)";
  Started started;
  ASSERT_TRUE(start(started, {"WAYLAND_DISPLAY"}));
  ProgramWindows windows(started.pid);
  ASSERT_TRUE(windows.connected());
  std::vector<pid_t> crashed;
  for (int run = 0; run < 6; ++run) {
    std::optional<pid_t> application;
    ASSERT_TRUE(eventually([&] {
      application = shown_application(windows);
      return application && std::ranges::find(crashed, *application) == crashed.end();
    })) << "run " << run;
    crashed.push_back(*application);
    ASSERT_EQ(kill(*application, SIGTRAP), 0);
  }
  Ended ended = wait_for_end(started);
  EXPECT_EQ(ended.signal, SIGTRAP);
  EXPECT_NE(ended.stderr_text.find("Quillory ended unexpectedly (SIGTRAP) 6 times within a minute, so it is "
                                   "not started again."),
            std::string::npos)
      << ended.stderr_text;
}

// The launcher's abort comes when a web process dies before the engine has read its id; the page
// is then in no state to keep a call, so only the program coming back is asked for here.
TEST(ProgramOnADisplay, ComesBackWhenAWebProcessIsKilledWhileItStarts) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (test.sh runs one)";
  Started started;
  ASSERT_TRUE(start(started, {"WAYLAND_DISPLAY"}));
  ProgramWindows windows(started.pid);
  ASSERT_TRUE(windows.connected());
  pid_t web = 0;
  ASSERT_TRUE(eventually([&] {
    for (const pid_t child : children_of(started.pid))
      if (const auto found = quillory::test::web_processes(child); !found.empty()) web = found.front();
    return web != 0;
  }, 60s)) << "no web process appeared";
  std::this_thread::sleep_for(300ms);
  kill(web, SIGKILL);
  EXPECT_TRUE(eventually([&] { return shown_application(windows).has_value(); })) << "no main window came back";
  std::optional<Window> main = windows.titled(kMainTitle);
  ASSERT_TRUE(main);
  windows.request_close(*main);
  Ended ended = wait_for_end(started);
  EXPECT_EQ(ended.exit_status, 0) << ended.stderr_text;
}

}  // namespace
