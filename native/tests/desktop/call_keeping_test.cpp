// The built pages in the real shell under Xvfb: a call survives the window closing, the page's web
// process dying and the disk filling up. A practice call gives the entries; a later start of the program reads the
// history, so what was stored is what reached the disk.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/gtk/web_view.hpp"
#include "web_processes.hpp"
#include "web_view_driver.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using quillory::test::evaluate;
using quillory::test::run_until;

namespace {

// Script lines that give `waitFor(probe, what)`: the probe's first truthy value within 2 min.
const std::string kWaitFor =
    "const waitFor = async (probe, what) => {"
    "  for (const end = Date.now() + 120000; Date.now() < end;) {"
    "    const found = probe();"
    "    if (found) return found;"
    "    await new Promise((resolve) => setTimeout(resolve, 50));"
    "  }"
    "  throw new Error('never: ' + what);"
    "};";

// A script expression giving the transcript as a JSON array of "who: what" strings, one per
// transcript line in document order, so the shown lines and those read back later compare element
// by element.
const std::string kTranscript =
    "JSON.stringify([...document.querySelectorAll('.transcript .line')].map((line) =>"
    " line.querySelector('.who').textContent + ': ' + line.querySelector('.what').textContent))";

// The first wait, bounded to 2 s, lets a load that was just asked for begin; the second waits for
// loading to stop, with no bound given here.
void wait_for_load(WebKitWebView* view) {
  run_until([&] { return webkit_web_view_is_loading(view); }, 2s);
  run_until([&] { return !webkit_web_view_is_loading(view); });
}

// The main page past onboarding, with these stored settings, showing its top bar.
std::string open_main_page(WebKitWebView* main, const std::string& settings) {
  // settings is script text run after the onboarded flag is stored; the stored values take effect
  // only on the reload that follows.
  wait_for_load(main);
  const std::string stored = evaluate(main,
                                      "localStorage.setItem('quillory.onboarded', '1');" + settings +
                                          "return 'stored';");
  // Any result other than "stored" is passed back as is, so callers comparing against "ready" see
  // the failing script's text.
  if (stored != "stored") return stored;
  webkit_web_view_reload(main);
  wait_for_load(main);
  return evaluate(main, kWaitFor +
                            "await waitFor(() => document.querySelector("
                            "'button[title=\"Play a scripted demo call\"]'), 'the top bar');"
                            "return 'ready';");
}

// Starts the practice call and waits for its first two lines; gives back the transcript shown.
std::string play_two_lines(WebKitWebView* main) {
  // Clicks the demo button and waits up to 2 min for at least two transcript lines, then returns
  // the kTranscript JSON string.
  return evaluate(main, kWaitFor +
                            "document.querySelector('button[title=\"Play a scripted demo call\"]').click();"
                            "await waitFor(() => document.querySelectorAll('.transcript .line').length >= 2,"
                            " 'two transcript lines');"
                            "return " + kTranscript + ";");
}

std::string status_line(WebKitWebView* main) {
  // Always returns a string: 'no status line' when the element is missing.
  return evaluate(main, "return document.querySelector('.status-text')?.textContent ?? 'no status line';");
}

// What record_then_close gathers: the page's readiness, the transcript after two lines, the status
// line just before closing, how the shell ended, and the milliseconds from the close request to
// the shell ending (-1 until measured).
struct Closed {
  std::string ready;
  std::string transcript;
  std::string before_close;
  std::expected<void, std::string> ended;
  long close_ms = -1;
};

std::string closed_result(const Closed& closed) {
  // One JSON object as text, so a stage running in its own process can hand it back; "ended" is
  // "ended" on success and otherwise the error text.
  return json{{"ready", closed.ready},
              {"transcript", closed.transcript},
              {"beforeClose", closed.before_close},
              {"ended", closed.ended ? std::string("ended") : closed.ended.error()},
              {"closeMs", closed.close_ms}}
      .dump();
}

// A practice call with two lines, then `close` while it records, or after End when `end_first`.
std::string record_then_close(const std::string& settings, bool end_first, const std::function<void(WebKitWebView*)>& close) {
  Closed closed;
  std::chrono::steady_clock::time_point asked;
  // The callback runs once the shell is up; run_shell_until_closed then waits up to 3 min for the
  // shell to end after close.
  closed.ended = quillory::test::run_shell_until_closed(
      [&](quillory::shell::AppHandle& app) {
        WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
        // Without a main view every field stays empty, so the caller's check of "ready" fails.
        if (main == nullptr) return;
        closed.ready = open_main_page(main, settings);
        closed.transcript = play_two_lines(main);
        // With end_first the call is ended first and the close waits until the status reads
        // 'Generating summary…', so the window closes while the summary is still pending.
        if (end_first)
          evaluate(main, kWaitFor +
                             "[...document.querySelectorAll('button')].find((b) => b.textContent.includes("
                             "'End & Summarize')).click();"
                             "await waitFor(() => document.querySelector('.status-text').textContent === "
                             "'Generating summary…', 'the summary to start');"
                             "return '';");
        closed.before_close = status_line(main);
        // Taken just before close, so close_ms includes the page's save during shutdown.
        asked = std::chrono::steady_clock::now();
        close(main);
      },
      3min);
  closed.close_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  return closed_result(closed);
}

// Closes the top-level window holding the view, not the view, so the shell's close-request path
// runs.
void press_close_button(WebKitWebView* main) {
  // What the window manager's close button does: a delete event to the window.
  gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(main))));
}

// SIGTERM to this process, as a quit request from outside; the view is not used.
void ask_to_quit(WebKitWebView*) { kill(getpid(), SIGTERM); }

// The status line at the start, the calls the history lists and the transcript of the first.
std::string status_and_first_call(WebKitWebView* main) {
  // Waits up to 8 s for the status line to mention a kept call (a start with nothing kept says
  // nothing of it in that time), then opens the history and its first row and returns status, row
  // count, whether a summary view shows, and that call's transcript.
  return evaluate(main, kWaitFor +
                            "const history = await waitFor(() => document.querySelector("
                            "'button[title=\"Session history & memory\"]'), 'the top bar');"
                            // A call left kept is saved after the main window shows, and the status line then
                            // says so; a start without one says nothing of it within these seconds.
                            "const statusText = () => document.querySelector('.status-text')?.textContent ?? 'no status line';"
                            "const asked = Date.now();"
                            "await waitFor(() => / kept[:,]/.test(statusText()) || Date.now() - asked > 8000, 'the kept call');"
                            "const status = statusText();"
                            "history.click();"
                            "const rows = await waitFor(() => {"
                            "  const found = document.querySelectorAll('.history-open');"
                            "  return found.length > 0 && found; }, 'a saved call');"
                            "rows[0].click();"
                            "await waitFor(() => document.querySelectorAll('.transcript .line').length > 0,"
                            " 'the saved transcript');"
                            "return JSON.stringify({status, calls: rows.length, summaryShown: document.querySelector("
                            "'.summary-view') !== null, transcript: " + kTranscript + "});");
}

// The saved calls as the history panel lists them, and the first one opened, with the status line.
std::string read_history() {
  // Stays "no main window" when the shell has no main view, so the result says why nothing was
  // read.
  std::string seen = "no main window";
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
    if (main == nullptr) return;
    wait_for_load(main);
    seen = status_and_first_call(main);
  });
  // When the shell itself fails, its error text is the result instead.
  return ran ? seen : ran.error();
}

// GNOME's session manager as a program registered with it sees it, on a thread and a bus connection
// of its own (the shell answers it synchronously from its main thread as it ends). Only this
// process's shell is told that the session ends: other tests' shells share the bus.
class FakeSessionManager {
 public:
  // Members start in declaration order: shared_ is set by shell_bus_name while own_name_ is built,
  // and thread_ starts last, after every atomic has its value. The constructor polls every 5 ms
  // until serve has registered its objects, so the shell cannot call before they exist.
  FakeSessionManager() : own_name_(shell_bus_name()), thread_([this] { serve(); }) {
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // loop_ is set in serve before ready_, so it is valid here; the loop's end lets serve free its
  // connection before the thread is joined.
  ~FakeSessionManager() {
    g_main_loop_quit(loop_);
    thread_.join();
    if (shared_) g_object_unref(shared_);
  }
  // owned: the session manager name was won; registered: the shell's own connection called
  // RegisterClient; answered: the shell made any other call, which on the declared interfaces is
  // only EndSessionResponse.
  bool owned() const { return owned_; }
  bool registered() const { return registered_; }
  bool answered() const { return answered_; }
  void end_session() {
    // Sent from the connection serve opened, with the shell's unique name as destination and
    // kClient as path, so only this process's shell gets EndSession.
    g_dbus_connection_emit_signal(bus_, own_name_.c_str(), kClient, "org.gnome.SessionManager.ClientPrivate", "EndSession",
                                  g_variant_new("(u)", 0u), nullptr);
  }

 private:
  // kClient is handed only to this process's shell; every other sender gets kOtherClient, so their
  // calls never set registered_ or answered_.
  static constexpr const char* kClient = "/org/gnome/SessionManager/Client1";
  static constexpr const char* kOtherClient = "/org/gnome/SessionManager/Client2";

  // The shell talks on the process's shared session connection, held here so that it stays the same.
  std::string shell_bus_name() {
    // The process's shared session connection; its unique name is the sender the shell's calls
    // carry, and an empty name when there is no bus matches no sender.
    shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return shared_ ? g_dbus_connection_get_unique_name(shared_) : "";
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<FakeSessionManager*>(data);
    // Calls count only when their sender is the shell's connection, since other tests' shells
    // share the bus.
    const bool ours = self.own_name_ == g_dbus_method_invocation_get_sender(invocation);
    if (std::string_view(method) == "RegisterClient") {
      if (ours) self.registered_ = true;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", ours ? kClient : kOtherClient));
      return;
    }
    // Every call other than RegisterClient lands here and gets an empty reply; from the shell it
    // marks the end-session answer.
    if (ours) self.answered_ = true;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Runs on the thread with a context of its own pushed as thread default, so the connection below
  // dispatches on this loop, which keeps answering while the shell's main thread waits on its
  // synchronous reply.
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A new connection rather than the shared one, so the manager's name and objects sit apart
    // from the shell's connection and the shell's calls reach it as a separate peer.
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = address ? g_dbus_connection_new_for_address_sync(
                         address,
                         static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                         nullptr, nullptr, nullptr)
                   : nullptr;
    g_free(address);
    if (bus_ != nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.gnome.SessionManager", 4u),
                                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      // Stays 0 when the request fails, so owned_ is then false.
      guint outcome = 0;
      if (reply) g_variant_get(reply, "(u)", &outcome);
      if (reply) g_variant_unref(reply);
      // owned_ is true only for a reply of 1; any other reply leaves it false, and the test
      // asserts on it before anything else.
      owned_ = outcome == 1;
      GDBusNodeInfo* manager = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.gnome.SessionManager'><method name='RegisterClient'>"
          "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='o' direction='out'/>"
          "</method></interface></node>",
          nullptr);
      GDBusNodeInfo* client = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.gnome.SessionManager.ClientPrivate'><method name='EndSessionResponse'>"
          "<arg type='b' direction='in'/><arg type='s' direction='in'/></method>"
          "<signal name='EndSession'><arg type='u'/></signal></interface></node>",
          nullptr);
      // Static so the vtable outlives every registration made with it; one handler serves the
      // manager and both client paths.
      static const GDBusInterfaceVTable calls{on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus_, "/org/gnome/SessionManager", manager->interfaces[0], &calls, this,
                                        nullptr, nullptr);
      // Both client paths are registered, so whichever path a caller was handed answers its
      // EndSessionResponse.
      for (const char* path : {kClient, kOtherClient})
        g_dbus_connection_register_object(bus_, path, client->interfaces[0], &calls, this, nullptr, nullptr);
      g_dbus_node_info_unref(manager);
      g_dbus_node_info_unref(client);
    }
    // Set whether or not the bus connected, so the constructor never hangs; owned() then stays
    // false.
    ready_ = true;
    g_main_loop_run(loop_);
    // Runs after the destructor quits the loop: the private connection and the loop go first, then
    // the pushed context.
    if (bus_) g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  GDBusConnection* shared_ = nullptr;
  const std::string own_name_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  // Atomic because serve's thread writes them while the test's thread reads them.
  std::atomic<bool> ready_ = false, owned_ = false, registered_ = false, answered_ = false;
  std::thread thread_;
};

// The session ends during a call: gives what record_then_close does, and whether the session
// manager got its answer.
std::string end_session_during_call() {
  // Built before the shell starts, so the name and objects are in place when the shell registers.
  FakeSessionManager manager;
  std::string recorded = record_then_close("", false, [&](WebKitWebView*) {
    // EndSession only after the shell's registration, so it goes to a registered client.
    run_until([&] { return manager.registered(); });
    manager.end_session();
  });
  // The manager's three flags are added to the record_then_close JSON.
  json result = json::parse(recorded);
  result["owned"] = manager.owned();
  result["registered"] = manager.registered();
  result["answered"] = manager.answered();
  return result.dump();
}

// A practice call until two lines show, then a second and a half more, so that every line shown is
// stored; gives back the transcript shown.
std::string play_until_stored(WebKitWebView* main) {
  // The extra 1500 ms lets the page store the lines it shows before the transcript is read.
  play_two_lines(main);
  quillory::test::run_for(1500ms);
  return evaluate(main, "return " + kTranscript + ";");
}

// SIGKILL to this program's every process at once (the shell and all of WebKit's), as a power cut
// or `kill -9` of the whole app stops them; the transcript shown is written as the stage's result first.
[[noreturn]] void kill_whole_app(const std::string& shown) {
  // Written first because nothing runs after the kills; the path comes from QUILLORY_STAGE_RESULT.
  std::ofstream(std::getenv("QUILLORY_STAGE_RESULT"), std::ios::binary) << shown;
  std::vector<pid_t> children;
  // Every /proc entry is read; a non-numeric name gives atoi 0, and pid > 0 skips it.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The name in stat sits in parentheses and may hold spaces or ')', so the last ')' ends it;
    // after ") " come the state letter, skipped by %*c, and the parent pid.
    const auto name_end = line.rfind(')');
    int parent = 0;
    if (pid > 0 && name_end != std::string::npos && std::sscanf(line.c_str() + name_end + 2, "%*c %d", &parent) == 1 &&
        parent == getpid())
      children.push_back(pid);
  }
  // Only direct children of this process get SIGKILL, then this process itself.
  for (const pid_t pid : children) kill(pid, SIGKILL);
  kill(getpid(), SIGKILL);
  // Reached only if the kill on this process returned.
  std::abort();
}

// The engine's own end of the program (g_error aborts the shell's process alone; WebKit's processes
// see it gone and end by themselves); the transcript shown is written as the stage's result first.
std::string record_then_abort() {
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
    if (main == nullptr) return;
    // Without a ready page the callback returns and the shell ends normally, which gives "the main
    // page never got ready".
    if (open_main_page(main, "") != "ready") return;
    std::ofstream(std::getenv("QUILLORY_STAGE_RESULT"), std::ios::binary) << play_until_stored(main);
    // The stage result is written first; abort then ends the shell's process only.
    std::abort();
  });
  // A normal end of the shell means the abort never came, hence the failure text.
  return ran ? "the main page never got ready" : ran.error();
}

std::string record_then_kill_app() {
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
    if (main == nullptr) return;
    if (open_main_page(main, "") != "ready") return;
    kill_whole_app(play_until_stored(main));
  });
  return ran ? "the main page never got ready" : ran.error();
}

// Every line shown before the end is in the kept call, in order, and the status line says how many.
void expect_kept(const std::string& shown_text, const std::string& kept_text, const std::string& status_before) {
  // Parsed without exceptions: bad text gives a discarded value and the assertion prints it.
  const json shown = json::parse(shown_text, nullptr, false);
  ASSERT_TRUE(shown.is_array() && shown.size() >= 2) << shown_text;
  const json kept = json::parse(kept_text, nullptr, false);
  ASSERT_FALSE(kept.is_discarded()) << kept_text;
  // Exactly one call in the history: the kept one.
  EXPECT_EQ(kept["calls"], 1);
  const json reread = json::parse(kept["transcript"].get<std::string>(), nullptr, false);
  // The reread may be longer, since lines can arrive after the transcript was read; the shown
  // lines must be its prefix.
  ASSERT_TRUE(reread.is_array() && reread.size() >= shown.size()) << kept_text;
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(reread[i], shown[i]);
  // status_before is the text before the kept notice: empty on a new start, the restart notice
  // after a page restart; the count comes from the reread, e.g. 3 lines gives "kept: 3 lines, in
  // the history.".
  EXPECT_EQ(kept["status"], status_before + "The call that was running when Quillory stopped was kept: " +
                                std::to_string(reread.size()) + " lines, in the history.");
}

// Registers every stage at static initialisation under the name run_stage uses; the && chain stops
// at the first registration that returns false.
const bool registered = quillory::test::register_stage("record-then-close", [] {
                          return record_then_close("", false, press_close_button);
                        }) &&
                        quillory::test::register_stage("summary-pending-then-quit", [] {
                          // Ollama as the provider sends the summary to SilentOllama, so it stays
                          // pending when the quit comes.
                          return record_then_close("localStorage.setItem('Quillory.llmProvider', 'ollama');", true,
                                                   ask_to_quit);
                        }) &&
                        quillory::test::register_stage("session-end", end_session_during_call) &&
                        quillory::test::register_stage("read-history", read_history) &&
                        quillory::test::register_stage("record-then-kill-app", record_then_kill_app) &&
                        quillory::test::register_stage("record-then-abort", record_then_abort);

// Accepts connections at the Ollama address and never answers them: a summary that stays pending.
// The address is fixed (the pages' policy names it), so runs of this test elsewhere on the machine
// take turns: it waits up to a minute for the port.
class SilentOllama {
 public:
  // Tries every 200 ms for up to 60 s; if the port never frees, fds_ is empty and bound() is
  // false.
  SilentOllama() {
    for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      if (listen_on_both()) return;
      std::this_thread::sleep_for(200ms);
    }
  }
  ~SilentOllama() { stop(); }
  bool bound() const { return !fds_.empty(); }

 private:
  void stop() {
    for (const int fd : fds_) close(fd);
    fds_.clear();
  }

  bool listen_on_both() {
    // IPv4 loopback first, then IPv6 loopback, both on the port the pages' policy names.
    for (const bool v6 : {false, true}) {
      const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Without IPv6 the IPv4 address serves alone.
      if (fd < 0 && v6) return true;
      sockaddr_storage address{};
      socklen_t size = 0;
      if (v6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(11434);
        in6.sin6_addr = in6addr_loopback;
        size = sizeof in6;
      } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(11434);
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof in4;
      }
      const int one = 1;
      // SO_REUSEADDR lets a port an earlier run left in TIME_WAIT be bound again.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0) {
        close(fd);
        // An IPv6 loopback the system lacks counts as success with IPv4 alone; any other failure
        // closes every socket and returns false, so the constructor tries again.
        if (v6 && errno == EADDRNOTAVAIL) return true;
        stop();
        return false;
      }
      fds_.push_back(fd);
    }
    return true;
  }

  std::vector<int> fds_;
};

// Checks a stage's Closed JSON against the history read at the next start: the page got ready, the
// shell ended normally, at least two lines were shown, and the single saved call holds them in
// order.
void expect_saved_with_both_lines(const std::string& recorded, const std::string& history) {
  const json closed = json::parse(recorded, nullptr, false);
  ASSERT_FALSE(closed.is_discarded()) << recorded;
  EXPECT_EQ(closed["ready"], "ready");
  EXPECT_EQ(closed["ended"], "ended");
  // The close time is printed, not asserted.
  std::printf("closing took %ld ms (the page saving first)\n", closed["closeMs"].get<long>());
  const json transcript = json::parse(closed["transcript"].get<std::string>(), nullptr, false);
  ASSERT_TRUE(transcript.is_array() && transcript.size() >= 2) << recorded;

  const json saved = json::parse(history, nullptr, false);
  ASSERT_FALSE(saved.is_discarded()) << history;
  EXPECT_EQ(saved["calls"], 1);
  // No summary view means the call was saved without a summary rather than with an empty one.
  EXPECT_EQ(saved["summaryShown"], false) << "saved with an empty summary";
  // An empty status line shows no kept draft was left behind for the next start to recover.
  EXPECT_EQ(saved["status"], "") << "the save replaced the running call's draft";
  const json reread = json::parse(saved["transcript"].get<std::string>(), nullptr, false);
  // Lines that arrived between the read and the close are saved too.
  ASSERT_TRUE(reread.is_array() && reread.size() >= transcript.size()) << history;
  for (std::size_t i = 0; i < transcript.size(); ++i) EXPECT_EQ(reread[i], transcript[i]);
}

// Each test stores into a profile of its own.
void use_fresh_profile() {
  // The test's name under HOME becomes XDG_DATA_HOME, overwritten each time, so every test starts
  // with no stored calls.
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  setenv("XDG_DATA_HOME", (std::string(std::getenv("HOME")) + "/" + name).c_str(), 1);
}

TEST(CallKeepingInTheShell, ClosingTheWindowDuringACallSavesItBeforeTheProgramEnds) {
  use_fresh_profile();
  // Each stage runs in a process of its own; status is its wait status and result the text it
  // handed back.
  const auto closed = quillory::test::run_stage("record-then-close");
  ASSERT_TRUE(WIFEXITED(closed.status) && WEXITSTATUS(closed.status) == 0) << closed.status << closed.result;
  const auto history = quillory::test::run_stage("read-history");
  expect_saved_with_both_lines(closed.result, history.result);
}

TEST(CallKeepingInTheShell, QuittingWhileTheSummaryIsPendingSavesTheCall) {
  use_fresh_profile();
  // Held for the whole test, so the pending summary's connection stays open until the stage ends.
  const SilentOllama ollama;
  ASSERT_TRUE(ollama.bound()) << "port 11434 stayed taken (a real Ollama?)";
  const auto closed = quillory::test::run_stage("summary-pending-then-quit");
  ASSERT_TRUE(WIFEXITED(closed.status) && WEXITSTATUS(closed.status) == 0) << closed.status << closed.result;
  // A substring check on the JSON text: the status read just before quitting was the pending
  // summary.
  EXPECT_NE(closed.result.find(R"("beforeClose":"Generating summary…")"), std::string::npos) << closed.result;
  const auto history = quillory::test::run_stage("read-history");
  expect_saved_with_both_lines(closed.result, history.result);
}

TEST(CallKeepingInTheShell, TheSessionEndingDuringACallSavesItAndThenLetsTheSessionEnd) {
  use_fresh_profile();
  const auto closed = quillory::test::run_stage("session-end");
  ASSERT_TRUE(WIFEXITED(closed.status) && WEXITSTATUS(closed.status) == 0) << closed.status << closed.result;
  const json seen = json::parse(closed.result, nullptr, false);
  ASSERT_FALSE(seen.is_discarded()) << closed.result;
  // Asserted first because, without the name, no registration or answer can be seen.
  ASSERT_EQ(seen["owned"], true) << "another session manager holds the name on this bus";
  EXPECT_EQ(seen["registered"], true);
  EXPECT_EQ(seen["answered"], true);
  const auto history = quillory::test::run_stage("read-history");
  expect_saved_with_both_lines(closed.result, history.result);
}

TEST(CallKeepingInTheShell, APageWhoseProcessDiedComesBackAndSaysSo) {
  use_fresh_profile();
  std::string ready, restarted, overlay, late_reply;
  // Counts kills that succeeded; at least one web process must have died.
  std::size_t killed = 0;
  bool replied_late = false;
  // The handler's reply to transcribe_local, kept unanswered so that it is called only after the
  // page's process has died and the page restarted.
  std::optional<quillory::shell::CommandReply> held;
  const auto ran = quillory::test::run_shell(
      [&](quillory::shell::AppHandle& app) {
        WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
        WebKitWebView* hud = quillory::shell::webkit_view(app.web_view("overlay"));
        if (main == nullptr || hud == nullptr) return;
        ready = open_main_page(main, "");
        play_two_lines(main);
        // A command the page is waiting on when its process dies; its reply comes afterwards.
        evaluate(main, "void window.__QUILLORY_INTERNALS__.invoke('transcribe_local',"
                       " {audioBase64: '', mime: 'audio/wav'}); return '';");
        // Waits until the handler has taken the reply, so the kills happen while the command is
        // outstanding.
        run_until([&] { return held.has_value(); });
        for (const pid_t pid : quillory::test::web_processes()) killed += kill(pid, SIGKILL) == 0 ? 1 : 0;
        // Both views must reload with restarted=1 ending the URI and finish loading before the new
        // pages are read.
        for (WebKitWebView* view : {main, hud})
          run_until([&] {
            const char* uri = webkit_web_view_get_uri(view);
            return uri && std::string_view(uri).ends_with("restarted=1") && !webkit_web_view_is_loading(view);
          });
        restarted = evaluate(main, kWaitFor +
                                       "return await waitFor(() => document.querySelector('.status-text')"
                                       "?.textContent, 'a status line');");
        // Answers the dead page's command with text; the count that follows shows the new page
        // took none of it.
        if (held) {
          (*held)(nlohmann::json("late words"));
          replied_late = true;
        }
        late_reply = evaluate(main, "return document.querySelectorAll('.transcript .line').length + ' lines';");
        overlay = evaluate(hud, kWaitFor + "return (await waitFor(() => document.querySelector('.hud-idle'),"
                                           " 'the overlay')).textContent;");
      },
      [&](std::string_view command, const quillory::shell::InvokePayload&, quillory::shell::CommandReply reply) {
        // Only transcribe_local is taken and held; for every other command the handler returns
        // false.
        if (command != "transcribe_local") return false;
        held = std::move(reply);
        return true;
      });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ready, "ready");
  EXPECT_GE(killed, 1u);
  EXPECT_TRUE(replied_late) << "the command never reached the handler";
  EXPECT_TRUE(restarted.starts_with("Quillory restarted after its page stopped unexpectedly.")) << restarted;
  // The new page is empty (the call it had went to the history) and the old page's reply reached nothing.
  EXPECT_EQ(late_reply, "0 lines");
  EXPECT_EQ(overlay, "Quillory · listening");
}

TEST(CallKeepingInTheShell, APageWhoseProcessDiedKeepsItsCallInTheHistoryAndSaysSo) {
  use_fresh_profile();
  std::string shown, kept, locks;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
    if (main == nullptr || open_main_page(main, "") != "ready") return;
    // Whether the page has Web Locks is printed only, not asserted.
    locks = evaluate(main, "return typeof navigator.locks?.request;");
    shown = play_until_stored(main);
    for (const pid_t pid : quillory::test::web_processes()) kill(pid, SIGKILL);
    run_until([&] {
      const char* uri = webkit_web_view_get_uri(main);
      return uri && std::string_view(uri).ends_with("restarted=1") && !webkit_web_view_is_loading(main);
    });
    kept = status_and_first_call(main);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  std::printf("Web Locks in the shell's page: %s\n", locks == "function" ? "yes" : "no");
  // After a page restart the kept notice follows the restart notice in the status line.
  expect_kept(shown, kept, "Quillory restarted after its page stopped unexpectedly. ");
}

TEST(CallKeepingInTheShell, TheWholeAppKilledMidCallFindsTheCallAtItsNextStart) {
  use_fresh_profile();
  const auto killed = quillory::test::run_stage("record-then-kill-app");
  // The stage must have died by SIGKILL, not ended on its own.
  ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << killed.status << killed.result;
  const auto next = quillory::test::run_stage("read-history");
  expect_kept(killed.result, next.result, "");
}

TEST(CallKeepingInTheShell, AnAppThatAbortedMidCallFindsTheCallAtItsNextStart) {
  use_fresh_profile();
  const auto aborted = quillory::test::run_stage("record-then-abort");
  ASSERT_TRUE(WIFSIGNALED(aborted.status) && WTERMSIG(aborted.status) == SIGABRT) << aborted.status << aborted.result;
  const auto next = quillory::test::run_stage("read-history");
  expect_kept(aborted.result, next.result, "");
}

// A page that listens for the close request and never answers: the shell must still end within 3
// min, and the hold time is printed.
TEST(CallKeepingInTheShell, APageThatNeverAnswersDoesNotKeepTheWindowOpen) {
  use_fresh_profile();
  std::string listening;
  std::chrono::steady_clock::time_point asked;
  const auto ran = quillory::test::run_shell_until_closed(
      [&](quillory::shell::AppHandle& app) {
        WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
        if (main == nullptr) return;
        wait_for_load(main);
        listening = evaluate(main, "const shell = window.__QUILLORY_INTERNALS__;"
                                   "await shell.invoke('plugin:event|listen', {event: 'window:close-requested',"
                                   " handler: shell.transformCallback(() => undefined)});"
                                   "return 'listening';");
        asked = std::chrono::steady_clock::now();
        press_close_button(main);
      },
      3min);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(listening, "listening");
  std::printf("a page that never answered held the close for %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - asked).count()));
}

// The data folder on a 64 MiB volume of its own (a tmpfs; mounting it needs root, as the test runs
// have), which another program's file can fill.
class SmallDataVolume {
 public:
  // The directory is created either way; without root the mount fails, mounted_ stays false and
  // the test skips.
  explicit SmallDataVolume(std::string path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
  }
  ~SmallDataVolume() {
    // A lazy detach unmounts even while files on the volume are still open.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Writes until the volume refuses more.
  void fill() const {
    // Appends 64 KiB blocks until write returns 0 or -1; if the file cannot be opened nothing is
    // written.
    const int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::vector<char> block(1 << 16, 'x');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// An old call of about 12 MB in the history, written as the page's store writes one.
const std::string kSeedOldCall =
    "const db = await new Promise((resolve, reject) => { const r = indexedDB.open('Quillory');"
    " r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });"
    "const entries = Array.from({length: 40000}, (_, i) => ({id: 'o' + i, t: 1000 + i, speaker: 'You',"
    " text: 'an old call about the price of the offer, line ' + i + ' '.repeat(240)}));"
    "const call = {id: '1000', startedAt: 1000, endedAt: 2000, profileId: 'sales', title: 'An old call',"
    " entries, summary: 'Old.', followUp: ''};"
    "const tx = db.transaction(['records', 'calls', 'callsChanged'], 'readwrite');"
    "tx.objectStore('records').put(JSON.stringify(call), 'Quillory.session.1000');"
    "const changed = tx.objectStore('callsChanged');"
    "const stamp = await new Promise((resolve) => { const r = changed.get('stamp'); r.onsuccess = () => resolve(r.result ?? 0); });"
    "tx.objectStore('calls').put({id: '1000', startedAt: 1000, endedAt: 2000, profileId: 'sales',"
    " title: 'An old call', saved: stamp + 1}, '1000');"
    "changed.put(stamp + 1, 'stamp');"
    "await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onabort = () => reject(tx.error); });"
    "db.close(); return 'seeded';";

// The lines of the running call as its kept copy in the store holds them.
const std::string kKeptLines =
    "const db = await new Promise((resolve, reject) => { const r = indexedDB.open('Quillory');"
    " r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });"
    "const texts = await new Promise((resolve) => { const r = db.transaction('records').objectStore('records')"
    ".getAll(IDBKeyRange.bound('Quillory.draft.', 'Quillory.draft.\\uffff'));"
    " r.onsuccess = () => resolve(r.result); r.onerror = () => resolve([]); });"
    "db.close();"
    "const kept = texts.map((text) => JSON.parse(text)).filter((call) => Array.isArray(call.entries));"
    "return JSON.stringify(kept.length === 1 ? kept[0].entries.map((e) => e.speaker + ': ' + e.text) : kept.length);";

// test is a script expression on text, the status line; the wait returns the text once test holds,
// and what names the wait in its failure.
std::string wait_for_status(WebKitWebView* main, const std::string& test, const std::string& what) {
  return evaluate(main, kWaitFor + "return await waitFor(() => { const text = document.querySelector('.status-text')"
                                   "?.textContent ?? ''; return (" + test + ") && text; }, '" + what + "');");
}

// The calls the history lists, and the latest one opened: its transcript, and the status line.
const std::string kLatestCall =
    kWaitFor +
    "(await waitFor(() => document.querySelector('button[title=\"Session history & memory\"]'), 'the top bar')).click();"
    "const rows = await waitFor(() => { const found = document.querySelectorAll('.history-open');"
    " return found.length > 0 && found; }, 'a saved call');"
    "const calls = rows.length;"
    "rows[0].click();"
    "await waitFor(() => document.querySelectorAll('.transcript .line').length > 0, 'the saved transcript');"
    "return JSON.stringify({calls, status: document.querySelector('.status-text')?.textContent ?? '',"
    " transcript: " + kTranscript + "});";

TEST(CallKeepingInTheShell, OnAFullDiskTheCallStaysKeptAndDeletingAnOldCallMakesRoomForIt) {
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string data = std::string(std::getenv("HOME")) + "/" + name;
  // Mounted before XDG_DATA_HOME points there, so the shell's data is on the small volume from the
  // start.
  const SmallDataVolume volume(data);
  if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::string seeded, full, not_saved, deleted, room, again, shown, kept, saved, saved_lines, after_restart, kept_after;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
    if (main == nullptr || open_main_page(main, "") != "ready") return;
    seeded = evaluate(main, kSeedOldCall);
    // The reload makes the page read the seeded call from the store.
    webkit_web_view_reload(main);
    wait_for_load(main);
    // The old call indexed for search first, so that no background step of that meets the full disk.
    seeded += evaluate(main, kWaitFor + "await waitFor(() => document.querySelector('.app') && !document.querySelector("
                                        "'.status-text')?.textContent.includes('Indexing'), 'the index built');"
                                        "return '';");
    // One more second so background work on the old call ends before the disk fills.
    quillory::test::run_for(1000ms);
    // Another program fills the disk; then the call starts and ends, and the old call's ✕ is pressed.
    volume.fill();
    play_two_lines(main);
    // The status must say the call is not kept before the transcript is read and the call ended.
    full = wait_for_status(main, "text.startsWith('This call is not being kept')", "the full disk said");
    shown = evaluate(main, "return " + kTranscript + ";");
    not_saved = evaluate(main, kWaitFor +
                                   "[...document.querySelectorAll('button')].find((b) => b.textContent.includes("
                                   "'End & Summarize')).click();"
                                   "await waitFor(() => [...document.querySelectorAll('button')].some((b) =>"
                                   " b.textContent.includes('Save again')), 'the Save again button');"
                                   "return await waitFor(() => { const text = document.querySelector('.status-text')"
                                   "?.textContent ?? ''; return text.includes('not saved') && text; }, 'the refused save');");
    deleted = evaluate(main, kWaitFor +
                                 "document.querySelector('button[title=\"Session history & memory\"]').click();"
                                 "(await waitFor(() => document.querySelector('button[title=\"Delete this call\"]'),"
                                 " 'the old call')).click();"
                                 "await waitFor(() => !document.querySelector('button[title=\"Delete this call\"]')"
                                 " || document.querySelector('.status-text').textContent.includes('not deleted'),"
                                 " 'the old call gone');"
                                 "return document.querySelector('.status-text').textContent;");
    // The shell's data_room result is printed to show the room after the delete.
    room = evaluate(main, "return JSON.stringify(await window.__QUILLORY_INTERNALS__.invoke('data_room', {}));");
    again = wait_for_status(main, "text === 'This call is being kept as it runs again.'", "the call kept again");
    quillory::test::run_for(1500ms);
    // Read 1500 ms after the call is kept again, so the lines have been written.
    kept = evaluate(main, kKeptLines);
    // The ended call as its post-call view shows it, before it is saved.
    saved_lines = evaluate(main, "return JSON.stringify([...document.querySelectorAll('.sv-tlist .line')].map((line) =>"
                                 " line.querySelector('.who').textContent + ': ' + line.querySelector('.what').textContent));");
    // Save again, then wait until the status line no longer mentions kept.
    saved = evaluate(main, kWaitFor +
                               "[...document.querySelectorAll('button')].find((b) => b.textContent.includes("
                               "'Save again')).click();"
                               "return await waitFor(() => { const text = document.querySelector('.status-text')"
                               "?.textContent ?? ''; return !text.includes('kept') && text; }, 'the save again');");
  }, quillory::test::application_commands({"data_room", "data_room_release"}));
  ASSERT_TRUE(ran.has_value()) << ran.error();
  // The app started again on the same full volume: the call is in the history with every line, and nothing is left kept.
  const auto restarted = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main"));
    if (main == nullptr) return;
    wait_for_load(main);
    after_restart = evaluate(main, kLatestCall);
    kept_after = evaluate(main, kKeptLines);
  }, quillory::test::application_commands({"data_room", "data_room_release"}));
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  ASSERT_EQ(seeded, "seeded");
  std::printf("on the full disk the status line said: %s\nat the call's end: %s\nafter the delete: %s\n"
              "the room then: %s\nthen: %s\nafter 💾 Save again: %s\nafter a restart: %s\n",
              full.c_str(), not_saved.c_str(), deleted.c_str(), room.c_str(), again.c_str(), saved.c_str(),
              after_restart.c_str());
  EXPECT_TRUE(full.starts_with("This call is not being kept as it runs: the disk that holds Quillory's data is full ("))
      << full;
  // 64 MiB is 67,108,864 bytes, which the status shows as 67 MB.
  EXPECT_TRUE(full.ends_with(" of 67 MB). Its lines stay here and are kept as soon as there is room: delete old calls"
                             " in the history (✕) or make room on the disk."))
      << full;
  EXPECT_NE(not_saved.find("The call is not saved: the disk that holds Quillory's data is full ("), std::string::npos)
      << not_saved;
  EXPECT_TRUE(not_saved.ends_with(" of 67 MB). Delete old calls in the history (✕) or make room on the disk, then press"
                                  " 💾 Save again."))
      << not_saved;
  EXPECT_FALSE(deleted.starts_with("script failed")) << deleted;
  EXPECT_EQ(deleted.find("not deleted"), std::string::npos) << deleted;
  EXPECT_EQ(again, "This call is being kept as it runs again.");
  EXPECT_EQ(saved, "The call is saved to history now.");
  const json shown_lines = json::parse(shown, nullptr, false);
  const json kept_lines = json::parse(kept, nullptr, false);
  ASSERT_TRUE(shown_lines.is_array() && shown_lines.size() >= 2) << shown;
  ASSERT_TRUE(kept_lines.is_array()) << kept;
  // Compares only the lines both lists hold; the next check allows the kept copy to be one line
  // short of the shown one.
  for (std::size_t i = 0; i < shown_lines.size() && i < kept_lines.size(); ++i) EXPECT_EQ(kept_lines[i], shown_lines[i]);
  EXPECT_GE(kept_lines.size() + 1, shown_lines.size()) << "every line shown a batch before is kept";
  // Every line of the ended call, as its post-call view showed it, is in the history after the restart.
  const json ended_lines = json::parse(saved_lines, nullptr, false);
  ASSERT_TRUE(ended_lines.is_array() && ended_lines.size() >= shown_lines.size()) << saved_lines;
  const json latest = json::parse(after_restart, nullptr, false);
  ASSERT_FALSE(latest.is_discarded()) << after_restart;
  EXPECT_EQ(latest["calls"], 1) << "the old call deleted, the call saved";
  EXPECT_EQ(json::parse(latest["transcript"].get<std::string>(), nullptr, false), ended_lines) << after_restart;
  // "0" is kKeptLines' count of drafts with entries: none is left after the save.
  EXPECT_EQ(kept_after, "0") << "the save took the kept copy with it";
}

}  // namespace
