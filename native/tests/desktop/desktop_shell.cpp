// Runs the real shell for a desktop test, the tests' stages in processes of their own, and the tests'
// entry point with a private home directory.
#include "desktop_shell.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_description.hpp"
#include "app/command_handler.hpp"
#include "app/run.hpp"
#include "shell/core/packed_pages.hpp"
#include "shell/gtk/web_view.hpp"

namespace fs = std::filesystem;

namespace quillory::test {

namespace {

// Names the environment variable through which run_stage tells the child process which file should
// receive the stage's result.
constexpr const char* kStageResultVariable = "QUILLORY_STAGE_RESULT";

// State shared by run, the idle callback and on_overrun; it lives on the caller's stack for the
// whole run, so the pointers handed to GLib stay valid until run removes any pending timeout.
struct Scenario {
  const std::function<void(shell::AppHandle&)>* play = nullptr;
  shell::AppHandle* app = nullptr;
  bool close_after_play = true;
  std::chrono::seconds limit{};
  // Id of the pending limit timeout, or 0 when none is armed.
  guint overrun = 0;
  bool overran = false;
};

// Destroys the toplevel window holding the "main" web view; does nothing when webkit_view yields
// no view.
void destroy_main(shell::AppHandle& app) {
  if (WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"))) gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(main)));
}

// Clears the id first because returning G_SOURCE_REMOVE already removes the source, so run must
// not remove it again; overran makes run report a timeout instead of the loop's own result.
gboolean on_overrun(gpointer data) {
  auto& late = *static_cast<Scenario*>(data);
  late.overrun = 0;
  late.overran = true;
  destroy_main(*late.app);
  return G_SOURCE_REMOVE;
}

std::expected<void, std::string> run(Scenario& scenario, shell::InvokeHandler handler, std::chrono::seconds limit) {
  // The default handler declines every command by returning false.
  if (!handler) handler = [](std::string_view, const shell::InvokePayload&, shell::CommandReply) { return false; };
  auto app = shell::Builder()
                 .plugin_opener()
                 .invoke_handler(std::move(handler))
                 .setup([&](shell::AppHandle& handle) -> std::expected<void, std::string> {
                   // Stored so the idle callback and on_overrun can reach the app through the
                   // scenario.
                   scenario.app = &handle;
                   // Queued so that play runs only once the main loop turns, after set-up has
                   // returned.
                   g_idle_add_once(
                       +[](gpointer data) {
                         auto& played = *static_cast<Scenario*>(data);
                         (*played.play)(*played.app);
                         // Closing here skips arming the timeout; that case was armed before the
                         // loop started.
                         if (played.close_after_play) return destroy_main(*played.app);
                         // The limit is on the closing: a start and a play that are slow on a busy
                         // machine must not have their window destroyed under them.
                         played.overrun = g_timeout_add_seconds(static_cast<guint>(played.limit.count()),
                                                                on_overrun, &played);
                       },
                       &scenario);
                   return app_setup(handle);
                 })
                 .build(build_app_description(shell::packed_pages()));
  // A build failure returns before any timeout is armed, so no source is left pointing at the
  // scenario.
  if (!app) return std::unexpected(app.error());
  // Set before the loop runs because the idle callback reads it when arming the limit after play.
  scenario.limit = limit;
  // A scenario closed after its play may take as long as it likes: only a play that hangs for
  // good is cut short.
  if (scenario.close_after_play)
    scenario.overrun = g_timeout_add_seconds(static_cast<guint>(limit.count()), on_overrun, &scenario);
  auto ended = app->run();
  // Removes a timeout that never fired, since it holds a pointer to a scenario about to go out of
  // scope.
  if (scenario.overrun != 0) g_source_remove(scenario.overrun);
  // A timeout wins over whatever result the loop ended with.
  if (scenario.overran) return std::unexpected("the shell did not close within " + std::to_string(limit.count()) + " s");
  return ended;
}

// A function-local static, so registrations from namespace-scope initialisers in any translation
// unit find the map constructed.
std::map<std::string, Stage>& stages() {
  static std::map<std::string, Stage> registered;
  return registered;
}

// A missing or unreadable file yields an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int run_stage_here(const std::string& name) {
  const auto found = stages().find(name);
  // Exit status 2 marks an unknown stage name; no result file is written.
  if (found == stages().end()) return 2;
  const std::string result = found->second();
  std::ofstream(std::getenv(kStageResultVariable), std::ios::binary) << result;
  return 0;
}

}  // namespace

std::expected<void, std::string> run_shell(const std::function<void(shell::AppHandle&)>& play,
                                           shell::InvokeHandler handler) {
  // Close-after-play with a 600-second limit on the whole run.
  Scenario scenario{.play = &play};
  return run(scenario, std::move(handler), std::chrono::seconds(600));
}

shell::InvokeHandler application_commands(std::set<std::string> names) {
  return [names = std::move(names)](std::string_view command, const shell::InvokePayload& payload,
                                    shell::CommandReply reply) {
    // Names outside the set return false without reaching the application's handler.
    return names.contains(std::string(command)) && app_invoke_handler(command, payload, std::move(reply));
  };
}

std::expected<void, std::string> run_shell_until_closed(const std::function<void(shell::AppHandle&)>& play,
                                                        std::chrono::seconds limit) {
  Scenario scenario{.play = &play, .close_after_play = false};
  return run(scenario, nullptr, limit);
}

bool register_stage(const std::string& name, Stage stage) {
  stages()[name] = std::move(stage);
  // Always true, so the call can initialise a namespace-scope variable.
  return true;
}

StageRun run_stage(const std::string& name, std::chrono::seconds limit) {
  // Under HOME, which main points at the private directory; the stale file is removed so an
  // earlier run's result is never read.
  const fs::path result = fs::path(std::getenv("HOME")) / (name + ".result");
  std::error_code ignored;
  fs::remove(result, ignored);
  StageRun run;
  const pid_t child = fork();
  // A failed fork returns status -1 and an empty result.
  if (child < 0) return run;
  if (child == 0) {
    setenv(kStageResultVariable, result.c_str(), 1);
    // Re-executes this program so main dispatches to run_stage_here; _exit(127) on exec failure
    // avoids running the parent's exit handlers in the child.
    execl("/proc/self/exe", "quillory_desktop_tests", "--stage", name.c_str(), nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool hung = false;
  // Polls every 20 ms; past the deadline the child is killed with SIGKILL and reaped.
  while (waitpid(child, &run.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      hung = true;
      kill(child, SIGKILL);
      waitpid(child, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This process is the subreaper of what the stage left behind.
  while (wait(nullptr) > 0 || errno == EINTR) {
  }
  // The file's contents are taken even when the stage was killed, so a partial result survives
  // behind the hung message.
  run.result = read_text(result);
  if (hung) run.result = "the stage " + name + " did not end within " + std::to_string(limit.count()) + " s and was killed; " + run.result;
  return run;
}

}  // namespace quillory::test

int main(int argc, char** argv) {
  // Checked before InitGoogleTest, so a stage process runs only its stage and no tests.
  if (argc == 3 && std::string_view(argv[1]) == "--stage") return quillory::test::run_stage_here(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  // WebKit's processes outlive a stage's program while they store page storage; they come back to
  // this process, so a stage's end can wait for them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  char pattern[] = "/tmp/quillory-desktop-test-XXXXXX";
  // mkdtemp replaces the XXXXXX with a unique name; the XDG directories below all point inside it,
  // and the whole tree is removed after the tests.
  const fs::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return status;
}
