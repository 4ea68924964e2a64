// The real shell in Xvfb windows: the fixture pages drive the bridge and report through a fake
// command handler; the tests check what reached the handler, the windows and the disk.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/core/packed_pages.hpp"
#include "shell/core/policy.hpp"
#include "shell/gtk/web_view.hpp"
#include "main_loop.hpp"
#include "web_view_driver.hpp"
#include "web_processes.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quillory::shell;

namespace {

// Set once by make_private_home before the fork in main, so the test child and the parent that
// later removes the folder share the same path; every test builds its files under it.
fs::path g_home;  // private HOME and XDG folders of this test process

// Builds the description that every run of the shell is built from: two windows, a content policy,
// one permission set, the opener's scope and the packed pages. The query is appended to both
// windows' URLs so the fixture page knows its scenario; "scenario=none" gives the main window
// "index.html?scenario=none" and the overlay "index.html?window=overlay&scenario=none", which the
// hidden-window test expects to see loaded.
AppDescription fixture_description(const std::string& query) {
  AppDescription d;
  d.identity = {"Quillory", "0.1.0", "com.quillory.app"};
  WindowSpec main{.label = "main", .url = "index.html?" + query, .title = "Quillory — AI Meeting Co-pilot",
                  .width = 1120, .height = 740, .min_size = Size{760, 480}};
  // The overlay starts hidden, unfocused, frameless, see-through, above other windows and out of
  // the taskbar; the window tests read each of these back from the GTK window.
  WindowSpec overlay{.label = "overlay", .url = "index.html?window=overlay&" + query, .title = "Quillory HUD",
                     .width = 380, .height = 300, .position = Position{940, 90}, .visible = false,
                     .focus = false, .decorations = false, .shadow = false, .transparent = true,
                     .always_on_top = true, .skip_taskbar = true};
  d.windows = {main, overlay};
  // script-src must stay the last entry: the frame scenario below appends its hashes to
  // d.policy.back().
  d.policy = {{"default-src", {"'self'"}},
              {"connect-src", {"'self'", "http://localhost:11434", "http://localhost:8787"}},
              {"worker-src", {"'self'", "blob:"}},
              {"media-src", {"'self'", "blob:", "mediastream:"}},
              {"img-src", {"'self'", "data:", "blob:"}},
              {"style-src", {"'self'", "'unsafe-inline'"}},
              {"script-src", {"'self'", "'unsafe-inline'", "blob:", "'wasm-unsafe-eval'"}}};
  // The frame scenario's page runs one inline script; only its listed hash lets it run.
  if (query.find("scenario=frame") != std::string::npos) {
    // Only the frame scenario's description lists the hashes of /frame.html; in every other run
    // its inline script stays blocked, which the policy test relies on when it reports inlineRan
    // as false.
    for (const auto& page : packed_pages().inline_hashes)
      if (page.page == "/frame.html")
        for (const auto hash : page.hashes) d.policy.back().second.emplace_back(hash);
  }
  // One set grants both windows just these builtin commands; any builtin not listed is answered
  // with "not allowed by ACL", the refusal that the bridge and frame tests expect.
  d.permissions = {{.windows = {"main", "overlay"},
                    .commands = {"plugin:window|get_all_windows", "plugin:window|show", "plugin:window|hide",
                                 "plugin:window|set_always_on_top", "plugin:window|set_focus",
                                 "plugin:window|start_dragging", "plugin:window|is_visible",
                                 "plugin:window|is_always_on_top", "plugin:event|emit", "plugin:event|emit_to",
                                 "plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
                                 "plugin:opener|reveal_item_in_dir", "plugin:app|version"}}};
  // Neither file: nor javascript: matches the scope, so the bridge and opener tests expect opening
  // those URLs to be refused.
  d.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  d.pages = packed_pages();
  return d;
}

// Whether a file under `folder` holds `text`, as bytes or as UTF-16 (how WebKit keeps page storage).
bool some_file_holds(const fs::path& folder, const std::string& text) {
  // The UTF-16LE form is made by putting a zero byte after each char, which matches only for ASCII
  // text: "board" becomes "b\0o\0a\0r\0d\0".
  std::string wide;
  for (const char c : text) wide += std::string{c, '\0'};
  // With the error_code overload a missing or unreadable folder yields an empty range instead of
  // an exception, and the function returns false.
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Reads the whole file into memory; the folders searched hold only small test files and page
    // storage.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Either form counts, so the check does not depend on how the storage process encoded the
    // value.
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
  }
  return false;
}

// A file that cannot be opened gives an empty string, so tests can print read_text of a file that
// should not exist without throwing.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// What one run of the shell gathered from the fixture pages and from the main loop's end.
struct Outcome {
  std::map<std::string, json> reports;  // "role/name" → value
  // The arguments of every echo call the handler received, in order; tests expect it to stay empty
  // where a call must be refused before reaching the handler.
  std::vector<json> echoed;
  // Set only by the run timer, just before it closes the main window.
  bool timed_out = false;
  // The result of app->run(), or the build error when the shell could not be built.
  std::expected<void, std::string> ended;

  // Indent of one space and replacement of invalid UTF-8 instead of throwing, since reports can
  // hold any text a page sent.
  std::string dump() const {
    json all(reports);
    return all.dump(1, ' ', false, json::error_handler_t::replace);
  }

  // A missing report becomes a placeholder string naming its key, so an EXPECT_EQ fails and shows
  // which report never came instead of throwing.
  json at(const std::string& key) const {
    const auto it = reports.find(key);
    return it == reports.end() ? json("<no report " + key + ">") : it->second;
  }
};

// Returns null when the label's web view has no WebKit view, which lets callers check for a
// missing window.
GtkWidget* toplevel(AppHandle& handle, const char* label) {
  WebKitWebView* view = webkit_view(handle.web_view(label));
  return view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
}

// One run of the shell with the fixture pages on `scenario`.
class Harness {
 public:
  // The query selects the fixture scenario; it is kept until run() builds the description from it.
  explicit Harness(std::string query) : query_(std::move(query)) {}
  // Not copyable: the builder's callbacks and the GLib sources capture this object's address.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // A right click still waiting for its menu has a timeout whose callback would use this object
  // after it is gone, so it is removed here.
  ~Harness() {
    if (menu_wait_ != 0) g_source_remove(menu_wait_);
  }

  // Runs inside the shell's set-up after handle_ is set and the context-menu watcher is connected;
  // an error it returns ends the run, reported as "set-up failed: " plus the message.
  std::function<std::expected<void, std::string>(AppHandle&)> extra_setup;

  // Builds the shell, runs its main loop until the main window closes, and returns what the pages
  // reported. A timer closes the main window after `seconds` and marks the outcome as timed out,
  // so a scenario that never finishes still ends. outcome_ and handle_ point into this call and
  // are cleared before it returns.
  Outcome run(int seconds = 300) {
    Outcome outcome;
    // Set before building because the invoke handler writes reports into it as soon as pages start
    // calling.
    outcome_ = &outcome;
    auto app = Builder()
                   .plugin_opener()
                   .invoke_handler([this](std::string_view cmd, const InvokePayload& payload,
                                          CommandReply reply) { return handle(cmd, payload, std::move(reply)); })
                   .setup([this](AppHandle& handle) -> std::expected<void, std::string> {
                     // Kept so the command handler and close_main can reach the windows while the
                     // loop runs.
                     handle_ = &handle;
                     // After the shell's own handler: the menu as the user would see it.
                     g_signal_connect(webkit_view(handle.web_view("main")), "context-menu",
                                      G_CALLBACK(on_context_menu), this);
                     if (extra_setup) return extra_setup(handle);
                     return {};
                   })
                   .build(fixture_description(query_));
    // A failed build ends here with its error; no timer is started and no loop runs.
    if (!app) {
      outcome.ended = std::unexpected(app.error());
      return outcome;
    }
    // A one-shot timeout: it closes the main window once and is removed by returning
    // G_SOURCE_REMOVE.
    const guint timer = g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
          auto& self = *static_cast<Harness*>(data);
          self.outcome_->timed_out = true;
          self.close_main();
          return G_SOURCE_REMOVE;
        },
        this);
    // Blocks in the main loop until the main window is destroyed, by the page's test_done, the
    // timer, or a test's own callback.
    outcome.ended = app->run();
    // The fired timer has already removed itself, so only a timer that never fired is removed
    // here.
    if (!outcome.timed_out) g_source_remove(timer);
    outcome_ = nullptr;
    handle_ = nullptr;
    return outcome;
  }

 private:
  // Destroying the main toplevel is what ends the run; before set-up there is no handle and
  // nothing happens.
  void close_main() {
    if (handle_ == nullptr) return;
    if (GtkWidget* main = toplevel(*handle_, "main")) gtk_widget_destroy(main);
  }

  // Answers the fixture pages' commands. It returns true when it takes a command, whether it
  // replies now, later or never, and false for a name it does not know, which the shell answers as
  // not found. Commands that need arguments fall through to false when the payload is raw bytes.
  bool handle(std::string_view cmd, const InvokePayload& payload, CommandReply reply) {
    // Null when the payload is raw bytes rather than JSON.
    const json* args = std::get_if<json>(&payload);
    if (cmd == "test_report" && args) {
      // Reports are keyed "role/name": role "main" and name "echo" give "main/echo"; a missing
      // field leaves its part empty.
      const std::string key = args->value("role", "") + "/" + args->value("name", "");
      // A later report under the same key replaces the earlier value.
      outcome_->reports[key] = args->value("value", json());
      // A page waiting in await_report for this key is answered now; its reply is taken out of the
      // map before it is called, so the map never keeps a used reply.
      if (auto it = waiting_.find(key); it != waiting_.end()) {
        auto waiting = std::move(it->second);
        waiting_.erase(it);
        waiting(outcome_->reports[key]);
      }
      reply(nullptr);
      return true;
    }
    // Answers at once when the report already arrived, otherwise parks the reply under its key
    // until test_report brings it; a second wait on the same key replaces the first.
    if (cmd == "await_report" && args) {
      const std::string key = args->value("role", "") + "/" + args->value("name", "");
      if (auto it = outcome_->reports.find(key); it != outcome_->reports.end()) {
        reply(it->second);
        return true;
      }
      waiting_[key] = std::move(reply);
      return true;
    }
    // The reply is sent first and the window closed from an idle callback, so the answer leaves
    // before the web view is destroyed.
    if (cmd == "test_done") {
      reply(nullptr);
      g_idle_add(
          [](gpointer data) -> gboolean {
            static_cast<Harness*>(data)->close_main();
            return G_SOURCE_REMOVE;
          },
          this);
      return true;
    }
    if (cmd == "echo" && args) {
      outcome_->echoed.push_back(*args);
      reply(*args);
      return true;
    }
    // Always fails with "boom", which the page sees as the error shape error_of builds.
    if (cmd == "fail") {
      reply(std::unexpected("boom"));
      return true;
    }
    // Only a raw byte payload is accepted; for three bytes 1, x, 255 the answer is {size 3, first
    // 1, last 255}, as the bridge test expects.
    if (cmd == "bytes") {
      const auto* raw = std::get_if<RawBytes>(&payload);
      if (raw == nullptr) {
        reply(std::unexpected("expected bytes"));
        return true;
      }
      reply(json{{"size", raw->bytes.size()}, {"first", raw->bytes.front()}, {"last", raw->bytes.back()}});
      return true;
    }
    if (cmd == "later") {
      // The reply is moved to the heap so it outlives this call; the timeout callback owns it
      // through a unique_ptr, answers "late" 300 ms later and frees it.
      auto* pending = new CommandReply(std::move(reply));
      g_timeout_add(
          300,
          [](gpointer data) -> gboolean {
            std::unique_ptr<CommandReply> reply(static_cast<CommandReply*>(data));
            (*reply)(json("late"));
            return G_SOURCE_REMOVE;
          },
          pending);
      return true;
    }
    if (cmd == "limit_file_size" && args) {
      // Files this process writes stop growing at the limit, as on a full disk (0: no limit).
      rlimit limit{};
      // The current limits are read first so the hard limit stays as it is.
      getrlimit(RLIMIT_FSIZE, &limit);
      const auto bytes = args->value("bytes", 0);
      // A positive size sets the soft limit to it; 0 or less raises it back to the hard limit.
      limit.rlim_cur = bytes > 0 ? static_cast<rlim_t>(bytes) : limit.rlim_max;
      // With SIGXFSZ ignored a write past the limit fails with an error instead of killing the
      // test process.
      signal(SIGXFSZ, SIG_IGN);
      // setrlimit's own result decides the answer: null on success, a message otherwise.
      reply(setrlimit(RLIMIT_FSIZE, &limit) == 0 ? json(nullptr) : json("setrlimit failed"));
      return true;
    }
    if (cmd == "block_downloads") {
      // A plain file where the download folder should be: the folder can be neither found nor made.
      const fs::path downloads = g_home / "Downloads";
      // fs::rename throws if Downloads does not exist yet; the downloads test creates it first and
      // later reads the saved files from Downloads.moved.
      fs::rename(downloads, g_home / "Downloads.moved");
      std::ofstream(downloads) << "not a folder";
      reply(nullptr);
      return true;
    }
    if (cmd == "as_user" && args) {
      // Runs the script from the shell's side, as the user's input reaches the page: whatever the
      // script starts counts as a user gesture.
      struct Job {
        WebKitWebView* view;
        std::string script;
        CommandReply reply;
      };
      // The job owns the reply until the idle callback runs and frees it.
      auto* job = new Job{webkit_view(handle_->web_view("main")), args->value("script", ""), std::move(reply)};
      // The script runs from an idle callback, after this handler has returned; " return 'done';"
      // is appended so the page's call is answered with "done" once the script has run.
      g_idle_add_once(+[](gpointer data) {
        const std::unique_ptr<Job> job(static_cast<Job*>(data));
        job->reply(json(quillory::test::evaluate(job->view, job->script + " return 'done';")));
      }, job);
      return true;
    }
    if (cmd == "right_click" && args) {
      // A right click at the page's point (x, y), as the pointer makes it; answered with the menu
      // it brings up, or "no menu" when none comes within 10 s.
      WebKitWebView* view = webkit_view(handle_->web_view("main"));
      // Stored before the events are sent, since on_context_menu answers through it whenever the
      // menu arrives.
      menu_reply_ = std::move(reply);
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      // A press followed by a release of the secondary button, each delivered straight to GTK's
      // event handling.
      for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event holds its own reference to the window, dropped again by gdk_event_free.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        // Coordinates are in the view's window; a missing x or y defaults to 0.
        event->button.x = args->value("x", 0.0);
        event->button.y = args->value("y", 0.0);
        event->button.button = GDK_BUTTON_SECONDARY;
        // The pointer of the default seat is attached as the event's device, as for a real click.
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
      }
      // Ten seconds without a context-menu signal answer "no menu"; menu_wait_ is cleared first so
      // the destructor and on_context_menu see no pending timeout.
      menu_wait_ = g_timeout_add_seconds(10, [](gpointer data) -> gboolean {
        auto& self = *static_cast<Harness*>(data);
        self.menu_wait_ = 0;
        // Emptying menu_reply_ makes a menu that comes later find nothing to answer.
        std::exchange(self.menu_reply_, std::nullopt).value()(json("no menu"));
        return G_SOURCE_REMOVE;
      }, this);
      return true;
    }
    if (cmd == "dropped") return true;  // taken, never answered
    // The exception leaves the handler; the run then ends with its message, as the exception test
    // expects.
    if (cmd == "throw") throw std::runtime_error("kaput");
    // Unknown commands are left to the shell, which answers them as not found.
    return false;
  }

  // Each item's stock action; a submenu as its item's action and the list of its own.
  static json menu_actions(WebKitContextMenu* menu) {
    // For [Copy, Unicode submenu with two characters] the result is [COPY, {"action": UNICODE,
    // "items": [CUSTOM, CUSTOM]}].
    json items = json::array();
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
      // The stock action is stored as its integer value.
      const json action = webkit_context_menu_item_get_stock_action(item);
      WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
      items.push_back(submenu ? json{{"action", action}, {"items", menu_actions(submenu)}} : action);
    }
    return items;
  }

  // Answers a pending right click with the actions of the menu as the shell has filtered it.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer data) {
    auto& self = *static_cast<Harness*>(data);
    // A menu that no right_click asked for is suppressed as well.
    if (!self.menu_reply_) return TRUE;
    // The ten-second wait is removed and menu_wait_ cleared, so its callback never answers a
    // second time.
    g_source_remove(std::exchange(self.menu_wait_, 0));
    std::exchange(self.menu_reply_, std::nullopt).value()(menu_actions(menu));
    return TRUE;  // never shown: a menu open on the display would hold the pointer
  }

  // Set only while a right click waits for its menu; answered once, by the menu or by the timeout.
  std::optional<CommandReply> menu_reply_;
  guint menu_wait_ = 0;  // while a right click waits for its menu
  std::string query_;
  // Points at the Outcome of the run in progress, null outside run().
  Outcome* outcome_ = nullptr;
  AppHandle* handle_ = nullptr;
  // Replies of await_report calls whose report has not arrived, at most one per key.
  std::map<std::string, CommandReply> waiting_;
};

// A loopback listener that must never see a connection.
class Listener {
 public:
  // Port 0 from the zeroed address lets the kernel pick a free loopback port; the socket is
  // non-blocking so requests() can drain the queue without waiting.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
    socklen_t length = sizeof address;
    // Reads back the port the kernel chose, which tests pass to the page in the query.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // The HTTP request lines received. A bare connection without a request does not count: the
  // web view may preconnect to a link's host while it asks whether to follow it.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    // The loop ends when accept fails, which on a non-blocking socket happens once the queue is
    // empty.
    for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
      char buffer[512] = {};
      pollfd wait{client, POLLIN, 0};
      // Waits at most 200 ms for data on each connection and reads once, up to 511 bytes; only the
      // request line is needed.
      const ssize_t got = poll(&wait, 1, 200) > 0 ? recv(client, buffer, sizeof buffer - 1, 0) : 0;
      close(client);
      // A failed or empty read gives an empty string, which never counts as a request.
      const std::string data(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
      // Keeps the text before the first carriage return, such as "GET / HTTP/1.1".
      if (data.find(" HTTP/1.") != std::string::npos) lines.push_back(data.substr(0, data.find('\r')));
    }
    return lines;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Waits for a condition that a child process or the network process fulfils in its own time.
bool eventually(const std::function<bool()>& condition) {
  // Up to 100 tries 50 ms apart, about five seconds, then one last check whose result is returned.
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The shape the fixture pages report for a failed call: error_of("boom") is {"err": "boom",
// "type": "string"}.
json error_of(const std::string& text) { return json{{"err", text}, {"type", "string"}}; }

}  // namespace

// The bridge scenario calls builtin and application commands from both windows and reports each
// result.
TEST(ShellBridge, PagesCallBuiltinAndApplicationCommands) {
  const Outcome run = Harness("scenario=bridge").run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  // On a timeout the reports that did arrive are printed, showing where the scenario stopped.
  ASSERT_FALSE(run.timed_out) << run.dump();
  // A string with a quote, a backslash, a newline, a NUL and a non-ASCII letter must come back
  // unchanged through the echo command.
  EXPECT_EQ(run.at("main/echo"), (json{{"ok", {{"a", 1}, {"s", std::string("é\"\\\n") + '\0'}}}}));
  EXPECT_EQ(run.at("main/fail"), error_of("boom"));
  // Command names are matched case-sensitively: "Echo" is not "echo".
  EXPECT_EQ(run.at("main/wrongCase"), error_of("Command Echo not found"));
  EXPECT_EQ(run.at("main/windows"), (json{{"ok", {"main", "overlay"}}}));
  const json refused = run.at("main/refused");
  // Exactly five refused commands, each reported under its name with the ACL refusal.
  ASSERT_EQ(refused.size(), 5u);
  for (const auto& [cmd, result] : refused.items())
    EXPECT_EQ(result, error_of("Command " + cmd + " not allowed by ACL")) << cmd;
  EXPECT_EQ(run.at("main/fileUrl"), error_of("Not allowed to open url file:///etc/passwd"));
  EXPECT_EQ(run.at("main/bytes"), (json{{"ok", {{"size", 3}, {"first", 1}, {"last", 255}}}}));
  EXPECT_EQ(run.at("main/later"), (json{{"ok", "late"}}));
  // A command the handler takes but never answers still ends for the page, with this error.
  EXPECT_EQ(run.at("main/dropped"), error_of("Command dropped ended without a reply"));
  EXPECT_EQ(run.at("main/version"), (json{{"ok", "0.1.0"}}));
  EXPECT_EQ(run.at("main/shownVisible"), (json{{"ok", true}}));
  EXPECT_EQ(run.at("main/pinned"), (json{{"ok", true}}));
  EXPECT_EQ(run.at("main/hiddenVisible"), (json{{"ok", false}}));
  EXPECT_EQ(run.at("main/noSuchWindow"), error_of("window not found: nowhere"));
  EXPECT_EQ(run.at("main/stillThere"), "function");
  EXPECT_EQ(run.at("main/osName"), "linux");
  // The overlay's page reaches the same handler through its own bridge.
  EXPECT_EQ(run.at("overlay/echo"), (json{{"ok", {{"from", "overlay"}}}}));
}

// The length limit is 256 characters: a name of exactly 256 passes it and fails the lookup, 257 is
// refused before any lookup, and a name of 100,000,000 gets the same refusal.
TEST(ShellBridge, ACommandNameOfManyMegabytesIsRefusedUnreadAndThePageStaysAnswered) {
  const Outcome run = Harness("scenario=oversized").run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("main/big"), error_of("Command refused: its name is 100000000 characters long, more than 256"));
  // The call after the huge one is still answered, so the bridge kept working.
  EXPECT_EQ(run.at("main/after"), (json{{"ok", {{"after", true}}}}));
  EXPECT_EQ(run.at("main/longest"), error_of("Command " + std::string(256, 'y') + " not found"));
  EXPECT_EQ(run.at("main/tooLong"), error_of("Command refused: its name is 257 characters long, more than 256"));
}

// The events scenario sends events between the two windows and reports what each listener saw.
TEST(ShellEvents, AnEventFromOneWindowReachesTheOther) {
  const Outcome run = Harness("scenario=events").run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out);
  // The payload holds text that means something in HTML script text and in JavaScript strings,
  // plus an array with null and a fraction, and a nested object; it must arrive unchanged.
  const json payload = {{"text", "</script><b>\"'\u2028\\"}, {"n", {1, nullptr, 2.5}}, {"nested", {{"ok", true}}}};
  const json got = run.at("overlay/got");
  EXPECT_EQ(got.value("event", ""), "hud:coach");
  EXPECT_EQ(got.value("payload", json()), payload);
  EXPECT_TRUE(got.contains("id"));
  EXPECT_EQ(run.at("overlay/gotSecond").value("payload", json()), "after-unlisten");
  // An event sent only to the main window never reached the overlay's listener.
  EXPECT_FALSE(run.reports.contains("overlay/onlyMainLeaked"));
  EXPECT_EQ(run.at("main/emitTo"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(run.at("main/badListen").contains("err"));
  EXPECT_TRUE(run.at("main/badEmit").contains("err"));
  // Refused before anything copies or writes out the value; the overlay never sees it, and the
  // events after it still arrive.
  EXPECT_EQ(run.at("main/deepEmit"),
            error_of("Command plugin:event|emit: the arguments are nested more than 128 levels deep"));
  EXPECT_EQ(run.at("main/deepArgs"), error_of("Command echo: the arguments are nested more than 128 levels deep"));
  // Neither refused call reached the echo handler.
  EXPECT_TRUE(run.echoed.empty());
  // The sender's own listener got the first emit, and nothing after it stopped listening.
  const json own = run.at("main/ownSeen");
  ASSERT_EQ(own.size(), 1u) << own;
  EXPECT_EQ(own[0].value("payload", json()), payload);
  EXPECT_EQ(own[0].value("id", json()), run.at("main/ownId"));
  // The shell's own events come from the shell only: another page cannot close the main window's
  // app through its close request or fake a finished download.
  const std::map<std::string, std::pair<std::string, std::string>> reserved = {
      {"close", {"emit", "window:close-requested"}},
      {"closeToMain", {"emit_to", "window:close-requested"}},
      {"focus", {"emit_to", "window:focus"}},
      {"download", {"emit", "download:done"}}};
  // Each reserved event from the overlay, by emit or emit_to, is refused with the same message
  // naming the command and the event.
  for (const auto& [what, refusal] : reserved)
    EXPECT_EQ(run.at("overlay/reserved").value(what, json()),
              error_of("invalid args `event` for command `" + refusal.first + "`: only the shell sends " +
                       refusal.second))
        << what;
  // The main window's listeners saw none of the forged events.
  EXPECT_EQ(run.at("main/forged"), json::array());
}

TEST(ShellEvents, FocusAndBlurGoToTheirOwnWindow) {
  const Outcome run = Harness("scenario=focus").run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("overlay/focus"), true);
  EXPECT_EQ(run.at("main/blur"), true);
}

// The listener's port is on none of connect-src's hosts, so the page's fetch to it must fail and
// no request may reach the listener.
TEST(ShellPolicy, BlocksFetchesOutsideConnectSrcAndInlineScripts) {
  Listener outside;
  const Outcome run = Harness("scenario=policy&port=" + std::to_string(outside.port())).run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("main/inlineRan"), false);
  EXPECT_TRUE(run.at("main/outside").contains("err")) << run.at("main/outside");
  // Read after the run: connections wait in the listener's queue until requests() accepts them.
  EXPECT_TRUE(outside.requests().empty());
  const json violations = run.at("main/violations");
  ASSERT_FALSE(violations.empty()) << violations;
  EXPECT_EQ(violations[0].value("directive", ""), "connect-src");
  EXPECT_NE(violations[0].value("blockedURI", "").find("127.0.0.1"), std::string::npos);

  // A description with an empty query has the plain policy without frame hashes, which the HTML
  // responses' header must equal.
  const AppDescription d = fixture_description("");
  EXPECT_EQ(run.at("main/htmlPolicy"), policy_header(d.policy, d.pages.script_hashes));
  EXPECT_EQ(run.at("main/htmlType"), "text/html");
  // Script responses carry no policy header, only their content type.
  EXPECT_EQ(run.at("main/scriptPolicy"), nullptr);
  EXPECT_EQ(run.at("main/scriptType"), "text/javascript");
  EXPECT_NE(run.at("main/scriptBody").get<std::string>().find("worklet = 'pcm'"), std::string::npos);
  EXPECT_EQ(run.at("main/missing"), true);
  EXPECT_EQ(run.at("main/nested"), true);
}

// The frame scenario loads a frame of another origin and lets it try to reach the bridge.
TEST(ShellBridge, AFrameOfAnotherOriginCannotReachIt) {
  const Outcome run = Harness("scenario=frame").run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out);
  const json frame = run.at("main/frame");
  ASSERT_TRUE(frame.is_object()) << frame;
  EXPECT_EQ(frame.value("internals", ""), "undefined");
  EXPECT_EQ(frame.value("parentInternals", ""), "blocked");
  // The script-message channel itself is visible in every frame; the key and the origin gate it.
  EXPECT_EQ(frame.value("channel", ""), "object");
  // The frame reports refusals as {ok, error}, not in error_of's shape.
  const json refused = {{"ok", false}, {"error", "Command echo not allowed by ACL"}};
  EXPECT_EQ(frame.value("guessedKey", json()), refused);
  EXPECT_EQ(frame.value("noKey", json()), refused);
  EXPECT_EQ(frame.value("builtin", json()),
            (json{{"ok", false}, {"error", "Command plugin:window|get_all_windows not allowed by ACL"}}));
  // No call from the frame reached the echo handler.
  EXPECT_TRUE(run.echoed.empty()) << json(run.echoed);
}

// The page tries to navigate away and to open windows; the listener's port gives the outside URL
// it aims at.
TEST(ShellNavigation, APageCannotNavigateAwayOrOpenWindows) {
  Listener away;
  const Outcome run = Harness("scenario=navigate&port=" + std::to_string(away.port())).run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out);
  EXPECT_FALSE(run.reports.contains("main/reloaded"));
  // The main window still shows the app page after every attempt.
  EXPECT_TRUE(run.at("main/still").get<std::string>().starts_with("quillory://localhost/index.html"));
  EXPECT_EQ(run.at("main/opened"), true);
  // Nothing the page tried reached the outside listener.
  EXPECT_TRUE(away.requests().empty()) << json(away.requests());
  // Nor did any opener run; read_text of the missing file prints empty.
  EXPECT_FALSE(fs::exists(g_home / "opened.txt")) << read_text(g_home / "opened.txt");
}

// Each way is tried in a run of its own: a way that works leaves a document without the page's
// script, which then never reports.
TEST(ShellNavigation, NoWayToAnInlineOrObjectDocumentTakesTheAppFromTheWindow) {
  // Each way has 30 seconds; if the app's document is replaced, its script never reports and the
  // run times out.
  for (const char* how : {"srcdocHref", "srcdocReplace", "srcdocLink", "formGet", "formPost"}) {
    const Outcome run = Harness(std::string("scenario=blank&how=") + how).run(30);
    ASSERT_TRUE(run.ended.has_value()) << how << ": " << run.ended.error();
    EXPECT_FALSE(run.timed_out) << how << ": the app's document is gone";
    // The app's root element and the bridge function are still there after the attempt.
    EXPECT_EQ(run.at("main/still"), (json{{"root", true}, {"bridge", "function"}})) << how << ": " << run.dump();
    EXPECT_FALSE(run.reports.contains("main/reloaded")) << how << ": " << run.dump();
  }
}

// The actions of every item in `menu` and its submenus.
std::set<int> all_actions(const json& menu) {
  std::set<int> found;
  if (!menu.is_array()) return found;
  for (const json& item : menu) {
    if (item.is_object()) {
      found.insert(item["action"].get<int>());
      // Submenus are searched to any depth.
      found.merge(all_actions(item["items"]));
      continue;
    }
    found.insert(item.get<int>());
  }
  return found;
}

// The menu scenario right-clicks a link, an image, a field, a selection, the page and a frame, and
// reports each menu.
TEST(ShellContextMenu, OffersNothingThatLoadsOpensOrSavesButKeepsTextEditingAndCopying) {
  const Outcome run = Harness("scenario=menu").run(120);
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out) << run.dump();
  // Any custom item is forbidden too, except those cleared from the Unicode submenu below.
  const std::set<int> forbidden = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM};
  // Where the user clicks, and what must still be offered there.
  const std::map<std::string, std::set<int>> expected = {
      {"link", {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"image", {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
      {"field", {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                 WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
      {"selection", {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"page", {}},
      {"frame", {}},
  };
  for (const auto& [where, kept] : expected) {
    json menu = run.at("main/" + where);
    // The characters a text field offers to type are custom items inside its Unicode submenu.
    if (menu.is_array())
      for (json& item : menu)
        if (item.is_object() && item["action"] == WEBKIT_CONTEXT_MENU_ACTION_UNICODE) {
          // The Unicode submenu must offer characters; they are then cleared so its custom items
          // do not count as forbidden.
          EXPECT_FALSE(item["items"].empty()) << where;
          item["items"] = json::array();
        }
    const std::set<int> actions = all_actions(menu);
    for (const int action : actions) {
      EXPECT_FALSE(forbidden.contains(action)) << where << " offers action " << action << ": " << menu.dump();
    }
    for (const int action : kept) {
      EXPECT_TRUE(actions.contains(action)) << where << " lacks " << action << ": " << menu.dump();
    }
    // Where nothing must be kept, no menu may come at all: the page and a frame answer "no menu".
    if (kept.empty()) {
      EXPECT_EQ(menu, "no menu") << where;
    }
  }
}

TEST(ShellOpener, LinksGoToTheSystemHandlerWithinTheScope) {
  // A recording left by an earlier test would spoil the comparison.
  fs::remove(g_home / "opened.txt");
  fs::create_directories(g_home / "folder");
  std::ofstream(g_home / "folder" / "notes.md") << "notes";
  // The page gets the home folder so it can ask to reveal folder/notes.md by its full path.
  const Outcome run = Harness("scenario=opener&home=" + g_home.string()).run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("main/direct"), (json{{"ok", nullptr}}));
  EXPECT_EQ(run.at("main/mail"), (json{{"ok", nullptr}}));
  EXPECT_EQ(run.at("main/asUser"), (json{{"ok", "done"}}));
  EXPECT_EQ(run.at("main/javascript"), error_of("Not allowed to open url javascript:alert(1)"));
  EXPECT_TRUE(run.at("main/with").contains("err"));
  EXPECT_EQ(run.at("main/reveal"), (json{{"ok", nullptr}}));
  // A relative path is refused, even one that exists under the home.
  EXPECT_EQ(run.at("main/revealRelative"), error_of("reveal_item_in_dir: no such file: folder/notes.md"));
  // Each line the recorder script appended to opened.txt, one per URL or path it was handed.
  const std::set<std::string> expected = {"mailto:blank@example.com", "https://example.com/blank",
                                          "mailto:ctrl@example.com", "tel:+123",
                                          // A mail draft reaches the mail program without the file to attach.
                                          "mailto:clicked@example.com?subject=Notes",
                                          "mailto:draft@example.com?subject=Notes&body=Hi%20there",
                                          (g_home / "folder").string()};  // GIO hands a local file over as a path
  std::set<std::string> opened;
  // The recorder runs as its own process and appends when it gets to it, so the file is read again
  // until it matches; the comparison after it reports any difference.
  eventually([&] {
    std::istringstream lines(read_text(g_home / "opened.txt"));
    opened.clear();
    for (std::string line; std::getline(lines, line);) opened.insert(line);
    return opened == expected;
  });
  EXPECT_EQ(opened, expected);
}

TEST(ShellOpener, ALinkThatNoProgramHandlesFailsWithAReason) {
  // The threadsafe style runs the death test's child as a fresh run of the test binary rather than
  // a fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // No handler anywhere: private, empty application folders.
        const fs::path bare = g_home / "bare";
        fs::create_directories(bare / "data");
        fs::create_directories(bare / "config");
        setenv("XDG_DATA_HOME", (bare / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (bare / "config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (bare / "data").c_str(), 1);
        const Outcome run = Harness("scenario=openfail").run();
        std::fprintf(stderr, "%s\n", run.dump().c_str());
        std::exit(run.at("main/mail") == error_of("No application is set up to open mailto: links") ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// The downloads scenario saves several files and reports the name each got or the error that
// stopped it.
TEST(ShellDownloads, LandInTheDownloadFolderWithoutOverwritingOrFollowingLinks) {
  const fs::path downloads = g_home / "Downloads";
  fs::create_directories(downloads);
  fs::create_directories(g_home / "elsewhere");
  std::ofstream(downloads / "notes.md") << "old";
  // A dangling link in the folder must not lead the download out of it.
  fs::create_symlink(g_home / "elsewhere" / "notes.md", downloads / "notes (1).md");
  const Outcome run = Harness("scenario=download").run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out) << run.dump();
  // The scenario's block_downloads call renamed the folder during the run, so the saved files are
  // read from here.
  const fs::path moved = g_home / "Downloads.moved";
  EXPECT_EQ(run.at("main/first").value("name", ""), "notes (2).md") << run.at("main/first");
  EXPECT_EQ(run.at("main/second").value("name", ""), "notes (3).md") << run.at("main/second");
  EXPECT_EQ(read_text(moved / "notes (2).md"), "first");
  EXPECT_EQ(read_text(moved / "notes (3).md"), "second");
  EXPECT_EQ(read_text(moved / "notes.md"), "old");
  EXPECT_TRUE(fs::is_symlink(moved / "notes (1).md"));
  EXPECT_FALSE(fs::exists(g_home / "elsewhere" / "notes.md"));
  // A name climbing out of the folder left nothing outside it.
  EXPECT_FALSE(fs::exists(g_home / "escape"));
  // A name that reduces to nothing gets a plain one.
  EXPECT_EQ(run.at("main/dots").value("name", ""), "download") << run.at("main/dots");
  EXPECT_EQ(read_text(moved / "download"), "dots");
  // The page hears of a download that could not be saved, and nothing half-written is left.
  const json too_big = run.at("main/tooBig");
  EXPECT_TRUE(too_big.value("error", "").starts_with("cannot write ")) << too_big;
  EXPECT_FALSE(fs::exists(moved / "big.md"));
  const json blocked = run.at("main/blocked");
  EXPECT_TRUE(blocked.value("error", "").starts_with("cannot create the download folder")) << blocked;
  EXPECT_FALSE(blocked.contains("name")) << blocked;
  // Downloads keep the user's mask; nothing is left in the private staging folders.
  EXPECT_EQ(fs::status(moved / "notes (2).md").permissions() & fs::perms::others_read, fs::perms::others_read);
  // Staging folders of downloads live in the cache folder; none may be left behind.
  for (const auto& entry : fs::directory_iterator(g_home / "cache" / "quillory"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("download-")) << entry.path();
}

// While a download is being written, its staging folder is replaced by a link to another folder;
// the file must still end up in Downloads and nothing may be written in the linked folder.
TEST(ShellDownloads, AStagingFolderSwappedForALinkMidwayLeadsNothingOutOfIt) {
  const fs::path downloads = g_home / "Downloads";
  // The downloads test may leave a plain file where the folder should be; it is replaced by a
  // folder.
  if (!fs::is_directory(downloads)) fs::remove(downloads);
  fs::create_directories(downloads);
  fs::remove(downloads / "swap.md");
  const fs::path victim = g_home / "victim";
  fs::create_directories(victim);
  std::ofstream(victim / "swap.md") << "victim";
  // Shared with the GLib callbacks through a pointer; it lives until the end of the test.
  struct Swap {
    fs::path victim, staging;
  } swap{victim, {}};
  Harness harness("scenario=swap");
  harness.extra_setup = [&](AppHandle& handle) -> std::expected<void, std::string> {
    WebKitWebContext* context = webkit_web_view_get_context(webkit_view(handle.web_view("main")));
    // Each started download gets a created-destination handler that receives the same Swap.
    g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
      // Once WebKit has made the file, the folder it is in is moved away and a link to another
      // folder put under its name.
      g_signal_connect(download, "created-destination", G_CALLBACK(+[](WebKitDownload* download, const char*, gpointer data) {
        auto& swap = *static_cast<Swap*>(data);
        // If the staging folder is itself a link, its target is the folder that gets moved.
        fs::path folder = fs::path(webkit_download_get_destination(download)).parent_path();
        if (fs::is_symlink(folder)) folder = fs::read_symlink(folder);
        swap.staging = folder;
        fs::rename(folder, folder.string() + ".moved");
        fs::create_directory_symlink(swap.victim, folder);
      }), data);
    }), &swap);
    return {};
  };
  const Outcome run = harness.run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_FALSE(run.timed_out) << run.dump();
  // staging stays empty unless the created-destination handler ran.
  ASSERT_FALSE(swap.staging.empty()) << "the download never made its file";
  EXPECT_EQ(run.at("main/swapped").value("name", ""), "swap.md") << run.at("main/swapped");
  EXPECT_EQ(read_text(downloads / "swap.md"), "real");
  EXPECT_EQ(read_text(victim / "swap.md"), "victim");
  // The folder `victim` still holds just its own swap.md.
  EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
  // The staging path now is the link the handler put there.
  EXPECT_TRUE(fs::is_symlink(swap.staging));
}

// Three folders the shell must refuse for its data or cache: a link under each variable, and a
// folder owned by another user under XDG_DATA_HOME.
TEST(ShellStorage, ADataOrCacheFolderThatIsALinkOrAnotherUsersIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path elsewhere = g_home / "elsewhere-folder";
  fs::create_directories(elsewhere);
  const struct {
    const char* variable;
    bool link;  // else a folder of another user
    const char* refusal;
  } cases[] = {{"XDG_DATA_HOME", true, "quillory is a link, not a folder of Quillory's own"},
               {"XDG_CACHE_HOME", true, "quillory is a link, not a folder of Quillory's own"},
               {"XDG_DATA_HOME", false, "quillory belongs to another user"}};
  for (const auto& c : cases) {
    // One base folder per case, such as "refused-XDG_DATA_HOME-link".
    const fs::path base = g_home / ("refused-" + std::string(c.variable) + (c.link ? "-link" : "-owner"));
    fs::create_directories(base);
    if (c.link) fs::create_directory_symlink(elsewhere, base / "quillory");
    if (!c.link) {
      // The new folder copies the attributes of `elsewhere`, then is given to another uid and gid,
      // which only root can do.
      fs::create_directory(base / "quillory", elsewhere);
      ASSERT_EQ(chown((base / "quillory").c_str(), 65534, 65534), 0) << "needs to run as root";
      fs::permissions(base / "quillory", fs::perms::owner_all);
    }
    // The build runs in a child so setenv stays there; it must exit with 3 and print "<base
    // name>/<refusal>", such as "refused-XDG_DATA_HOME-link/quillory is a link, not a folder of
    // Quillory's own".
    EXPECT_EXIT(
        {
          setenv(c.variable, base.c_str(), 1);
          auto app = Builder().build(fixture_description(""));
          std::fprintf(stderr, "%s\n", app ? "built" : app.error().c_str());
          std::exit(app ? 0 : 3);
        },
        testing::ExitedWithCode(3), (base.filename() / c.refusal).string())
        << c.variable;
  }
  // Nothing was written through the links.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Whether anyone but the owner may read, write or enter `path`.
bool open_to_others(const fs::path& path) {
  // symlink_status reads the permissions of the entry itself, not of what a link points at.
  constexpr auto others = fs::perms::group_all | fs::perms::others_all;
  return (fs::symlink_status(path).permissions() & others) != fs::perms::none;
}

// The first run stores a value in page storage; the second must read it back, and every entry of
// the data folder must end up closed to others.
TEST(ShellStorage, PageStorageSurvivesARestartAndIsTheOwnersAlone) {
  // A folder left by an older version, open to everyone.
  const fs::path data = g_home / "data" / "quillory";
  // The old folder's file must survive the tightening unchanged.
  fs::create_directories(data / "old");
  std::ofstream(data / "old" / "calls.db") << "saved";
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(data / "old" / "calls.db", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
  const Outcome first = Harness("scenario=storage").run();
  ASSERT_TRUE(first.ended.has_value()) << first.ended.error();
  // The first run finds no stored value.
  EXPECT_EQ(first.at("main/before"), nullptr);
  // The second start runs in this process, where the first one's storage process may still hold
  // the write for its commit delay; a real restart is a new process, whose storage process commits
  // as it ends. Wait until the value is on disk.
  EXPECT_TRUE(quillory::test::run_until([&] { return some_file_holds(data, "board"); }));
  const Outcome second = Harness("scenario=storage").run();
  ASSERT_TRUE(second.ended.has_value()) << second.ended.error();
  // The second run reads the value the first stored.
  EXPECT_EQ(second.at("main/before"), "board");

  // The data folder itself is narrowed to the owner alone.
  EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
  EXPECT_EQ(read_text(data / "old" / "calls.db"), "saved");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    EXPECT_FALSE(open_to_others(entry.path())) << entry.path();
    files += entry.is_regular_file();
  }
  EXPECT_GT(files, 1);  // the page storage written by the web processes was checked too
}

// Checks each window's settings from the description during set-up, then closes the main window as
// its close button would.
TEST(ShellWindows, FollowTheDescriptionAndEndWithTheMainWindow) {
  Harness harness("scenario=none");
  std::map<std::string, bool> seen;
  harness.extra_setup = [&](AppHandle& handle) -> std::expected<void, std::string> {
    // An unknown label gives no view.
    EXPECT_EQ(handle.web_view("nowhere"), nullptr);
    GtkWindow* main = GTK_WINDOW(toplevel(handle, "main"));
    GtkWindow* overlay = GTK_WINDOW(toplevel(handle, "overlay"));
    // A missing window ends the run with this error, failing the test.
    if (main == nullptr || overlay == nullptr) return std::unexpected("a window is missing");
    int width = 0, height = 0;
    gtk_window_get_default_size(main, &width, &height);
    seen["main 1120x740"] = width == 1120 && height == 740;
    seen["main visible"] = gtk_widget_get_visible(GTK_WIDGET(main));
    seen["main decorated"] = gtk_window_get_decorated(main);
    seen["main in taskbar"] = !gtk_window_get_skip_taskbar_hint(main);
    seen["main title"] = std::string(gtk_window_get_title(main)) == "Quillory — AI Meeting Co-pilot";
    gtk_window_get_default_size(overlay, &width, &height);
    seen["overlay 380x300"] = width == 380 && height == 300;
    seen["overlay hidden"] = !gtk_widget_get_visible(GTK_WIDGET(overlay));
    seen["overlay frameless"] = !gtk_window_get_decorated(overlay);
    seen["overlay skips taskbar"] = gtk_window_get_skip_taskbar_hint(overlay) && gtk_window_get_skip_pager_hint(overlay);
    seen["overlay not focused on map"] = !gtk_window_get_focus_on_map(overlay);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(overlay)));
    // A screen without an RGBA visual leaves the overlay on the default one, which counts as fine.
    seen["overlay rgba"] = rgba == nullptr || gtk_widget_get_visual(GTK_WIDGET(overlay)) == rgba;
    GdkRGBA background{};
    webkit_web_view_get_background_color(webkit_view(handle.web_view("overlay")), &background);
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(overlay)));
    // The overlay's background is fully transparent exactly when the screen is composited.
    seen["overlay see-through where the screen blends it"] = (background.alpha == 0) == composited;
    // Closing the main window, as its frame's close button does, ends the loop with both windows.
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          gtk_window_close(GTK_WINDOW(data));
          return G_SOURCE_REMOVE;
        },
        main);
    return {};
  };
  const Outcome run = harness.run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  EXPECT_FALSE(run.timed_out);
  for (const auto& [what, ok] : seen) EXPECT_TRUE(ok) << what;
  // Twelve checks, so one that never ran shows up as a wrong count.
  EXPECT_EQ(seen.size(), 12u);
}

// The overlay's page must start loading only after the main page finished, and both must share one
// web process.
TEST(ShellWindows, TheHiddenWindowLoadsOnceTheFirstPageHasPaintedInTheSameWebProcess) {
  struct Watch {
    AppHandle* handle = nullptr;
    bool overlay_waited = false;  // nothing of the overlay's page had started when the main page loaded
    std::string overlay_uri;
    std::size_t web_processes = 0;
  } watch;
  Harness harness("scenario=none");
  harness.extra_setup = [&](AppHandle& handle) -> std::expected<void, std::string> {
    watch.handle = &handle;
    g_signal_connect(webkit_view(handle.web_view("main")), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto& watch = *static_cast<Watch*>(data);
                       // Checked when the main page finishes: the overlay has no URI yet if its
                       // load has not started.
                       if (event == WEBKIT_LOAD_FINISHED)
                         watch.overlay_waited = webkit_web_view_get_uri(webkit_view(watch.handle->web_view("overlay"))) == nullptr;
                     }),
                     &watch);
    g_signal_connect(webkit_view(handle.web_view("overlay")), "load-changed",
                     G_CALLBACK(+[](WebKitWebView* overlay, WebKitLoadEvent event, gpointer data) {
                       auto& watch = *static_cast<Watch*>(data);
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       // Once the overlay has loaded, its URI and the number of web processes are
                       // recorded and the run ended.
                       watch.overlay_uri = webkit_web_view_get_uri(overlay);
                       watch.web_processes = quillory::test::web_processes().size();
                       gtk_widget_destroy(toplevel(*watch.handle, "main"));
                     }),
                     &watch);
    return {};
  };
  const Outcome run = harness.run();
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(watch.overlay_waited);
  EXPECT_EQ(watch.overlay_uri, "quillory://localhost/index.html?window=overlay&scenario=none");
  EXPECT_EQ(watch.web_processes, 1u);
}

// The web process killed soon after every load of the app page, as when the page crashes at each
// start: the window stops reloading it after a few deaths, says so, and loads it again on request.
namespace {

// The main window's page killed 300 ms after each load of the app page until the window stops
// reloading it; the stopped page is read, then its link to try again is followed.
struct StoppedRun {
  // Set in set-up; the idle callbacks use it to reach the main window.
  AppHandle* handle = nullptr;
  WebKitWebView* main = nullptr;
  int app_loads = 0;
  // True until the stopped page has been read; after that, the next app load ends the run instead
  // of being killed.
  bool killing = true;
  // The stopped page's text, its try-again link, and the URI of the load that link caused.
  std::string stopped_text, retry_target, retried_uri;
  Outcome outcome;
};

// Runs the shell on `query`, killing the web processes 300 ms after each load of the app page.
// When the window shows its own page instead, the page is read, killing stops and its try-again
// link is clicked; the load that follows closes the main window and ends the run.
StoppedRun kill_until_stopped(const std::string& query) {
  StoppedRun watch;
  Harness harness(query);
  harness.extra_setup = [&](AppHandle& handle) -> std::expected<void, std::string> {
    watch.handle = &handle;
    watch.main = webkit_view(handle.web_view("main"));
    g_signal_connect(
        watch.main, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
          auto& watch = *static_cast<StoppedRun*>(data);
          if (event != WEBKIT_LOAD_FINISHED) return;
          const std::string uri = webkit_web_view_get_uri(view);
          // Every load of the app page is counted; any other finished load is taken as the
          // window's stopped page.
          if (uri.starts_with("quillory://localhost/index.html")) {
            ++watch.app_loads;
            if (!watch.killing) {
              watch.retried_uri = uri;
              // The window is destroyed from an idle callback, not inside the load signal.
              g_idle_add_once(+[](gpointer data) { gtk_widget_destroy(toplevel(*static_cast<StoppedRun*>(data)->handle, "main")); },
                              &watch);
              return;
            }
            // 300 ms after the load, every web process is killed, so the shell sees the page die
            // again.
            g_timeout_add_once(300, +[](gpointer) {
              for (const pid_t pid : quillory::test::web_processes()) kill(pid, SIGKILL);
            }, nullptr);
            return;
          }
          // The window's own page: read it, then stop killing and ask to try again.
          g_idle_add_once(+[](gpointer data) {
            auto& watch = *static_cast<StoppedRun*>(data);
            // Nothing more is loaded by itself once the window has stopped.
            quillory::test::run_for(std::chrono::seconds(3));
            watch.stopped_text = quillory::test::evaluate(watch.main, "return document.body.innerText;");
            watch.retry_target = quillory::test::evaluate(watch.main, "return document.querySelector('#try-again').href;");
            // Cleared before the click, so the load it causes is recorded as the retry instead of
            // killed.
            watch.killing = false;
            quillory::test::evaluate(watch.main, "document.querySelector('#try-again').click(); return '';");
          }, &watch);
        }),
        &watch);
    return {};
  };
  // Two minutes leave room for the reloads and the waits between them.
  watch.outcome = harness.run(120);
  return watch;
}

// The sentence the stopped page adds when the page had said its call was kept.
constexpr const char* kKeptSentence = "A call that was running was kept: it will be in the history.";

}  // namespace

TEST(ShellWindows, APageThatDiesAtEveryLoadIsReloadedAFewTimesAndThenTheWindowSaysSo) {
  // The page tells the shell at each load that its call is kept.
  const StoppedRun watch = kill_until_stopped("scenario=kept&kept=true");
  const Outcome& run = watch.outcome;
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  EXPECT_FALSE(run.timed_out);
  // The first load and three reloads died; the fourth death left the page unloaded, and the
  // request to try again loaded it once more.
  EXPECT_EQ(watch.app_loads, 5);
  EXPECT_NE(watch.stopped_text.find("Its page stopped unexpectedly 4 times within a minute"), std::string::npos)
      << watch.stopped_text;
  EXPECT_NE(watch.stopped_text.find(kKeptSentence), std::string::npos) << watch.stopped_text;
  EXPECT_NE(watch.stopped_text.find("Try again"), std::string::npos) << watch.stopped_text;
  // The retry loads the app page with the original query plus restarted=1.
  EXPECT_EQ(watch.retry_target, "quillory://localhost/index.html?scenario=kept&kept=true&restarted=1");
  EXPECT_EQ(watch.retried_uri, watch.retry_target);
}

TEST(ShellWindows, TheStoppedPageSpeaksOfAKeptCallOnlyWhenThePageHadSaidOne) {
  // No call at all; a call whose kept copy could not be written (or was saved) the moment after.
  for (const char* query : {"scenario=none", "scenario=kept&kept=true,false"}) {
    // Each query gets a run of its own; neither may mention a kept call.
    const StoppedRun watch = kill_until_stopped(query);
    ASSERT_TRUE(watch.outcome.ended.has_value()) << query << ": " << watch.outcome.ended.error();
    EXPECT_FALSE(watch.outcome.timed_out) << query;
    EXPECT_NE(watch.stopped_text.find("Its page stopped unexpectedly 4 times"), std::string::npos)
        << query << ": " << watch.stopped_text;
    EXPECT_EQ(watch.stopped_text.find("kept"), std::string::npos) << query << ": " << watch.stopped_text;
  }
}

// The overlay's background while a compositor starts and stops on the display.
TEST(ShellCompositor, TheOverlayShowsThePanelColourWhereNoCompositorBlendsIt) {
  // State shared with the polling callback: the overlay, the compositor's process and the samples
  // taken.
  struct Watch {
    WebKitWebView* overlay = nullptr;
    GPid compositor = 0;
    std::vector<json> seen;  // the background at start, with the compositor, after it
    int polls = 0;
    GtkWidget* main = nullptr;
  } watch;
  // Red, green and blue rounded to 0–255, then alpha: a red channel of 22/255 gives 22.
  const auto background = [](WebKitWebView* view) {
    GdkRGBA colour{};
    webkit_web_view_get_background_color(view, &colour);
    return json{std::lround(colour.red * 255), std::lround(colour.green * 255), std::lround(colour.blue * 255),
                colour.alpha};
  };
  Harness harness("scenario=none");
  harness.extra_setup = [&](AppHandle& handle) -> std::expected<void, std::string> {
    watch.overlay = webkit_view(handle.web_view("overlay"));
    watch.main = toplevel(handle, "main");
    // The first sample must be taken without a compositor, so a display that already has one fails
    // the set-up.
    if (gdk_screen_is_composited(gdk_screen_get_default())) return std::unexpected("a compositor already runs");
    // The first sample is the whole colour; later samples hold only the alpha.
    watch.seen.push_back(background(watch.overlay));
    const char* argv[] = {"xcompmgr", nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                       &watch.compositor, &error)) {
      std::string message = error->message;
      g_error_free(error);
      return std::unexpected("cannot start xcompmgr: " + message);
    }
    // Every 100 ms: with one sample it waits for the screen to become composited, with two for it
    // to stop being so. When the wait is met the alpha is recorded, and after the first of these
    // the compositor is told to stop.
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto& watch = *static_cast<Watch*>(data);
          const bool composited = gdk_screen_is_composited(gdk_screen_get_default());
          const bool waiting_for_it = watch.seen.size() == 1;
          if (composited == waiting_for_it) {
            GdkRGBA colour{};
            webkit_web_view_get_background_color(watch.overlay, &colour);
            watch.seen.push_back(colour.alpha);
            if (waiting_for_it) kill(watch.compositor, SIGTERM);
          }
          // Stops after three samples or 3000 polls, about five minutes, then ends the run.
          if (watch.seen.size() < 3 && ++watch.polls < 3000) return G_SOURCE_CONTINUE;
          gtk_widget_destroy(watch.main);
          return G_SOURCE_REMOVE;
        },
        &watch);
    return {};
  };
  const Outcome run = harness.run();
  // The compositor is stopped and waited for here, whether or not the polling got to stop it.
  if (watch.compositor) {
    kill(watch.compositor, SIGTERM);
    waitpid(watch.compositor, nullptr, 0);
  }
  ASSERT_TRUE(run.ended.has_value()) << run.ended.error();
  ASSERT_EQ(watch.seen.size(), 3u) << json(watch.seen);
  EXPECT_EQ(watch.seen[0], (json{0x16, 0x18, 0x1f, 1.0}));  // the stylesheet's --panel, opaque
  EXPECT_EQ(watch.seen[1], 0.0);                           // see-through once composited
  EXPECT_EQ(watch.seen[2], 1.0);                           // opaque again when it is gone
}

// An error from the set-up hook ends the run with "set-up failed: " before it, and no timeout is
// involved.
TEST(ShellWindows, AFailingSetUpHookEndsTheRunWithItsError) {
  Harness harness("scenario=none");
  harness.extra_setup = [](AppHandle&) -> std::expected<void, std::string> {
    return std::unexpected("no microphone grant");
  };
  const Outcome run = harness.run();
  ASSERT_FALSE(run.ended.has_value());
  EXPECT_EQ(run.ended.error(), "set-up failed: no microphone grant");
  EXPECT_FALSE(run.timed_out);
}

// The exception thrown by the "throw" command ends the run, and its message becomes the run's
// error.
TEST(ShellWindows, AnExceptionFromTheHandlerEndsTheRunWithItsMessage) {
  const Outcome run = Harness("scenario=throw").run();
  ASSERT_FALSE(run.ended.has_value());
  EXPECT_EQ(run.ended.error(), "kaput");
  EXPECT_FALSE(run.timed_out);
}

// Without DISPLAY or WAYLAND_DISPLAY the build must fail with "cannot open a display"; the child
// keeps the environment change to itself.
TEST(ShellBuilder, FailsWithoutADisplay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        auto app = Builder().build(fixture_description(""));
        std::fprintf(stderr, "%s\n", app ? "built" : app.error().c_str());
        std::exit(app ? 0 : 3);
      },
      testing::ExitedWithCode(3), "cannot open a display");
}

TEST(ShellBuilder, EachProcessGetsItsOwnZ85BridgeKey) {
  const Builder a, b;
  // 20 Z85 characters, which encode 16 bytes at five characters for every four.
  EXPECT_EQ(a.bridge_key().size(), 20u);
  // Two builders in the same process get different keys.
  EXPECT_NE(a.bridge_key(), b.bridge_key());
  const std::string z85 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  EXPECT_EQ(a.bridge_key().find_first_not_of(z85), std::string::npos);
  // The key is written into the script each page gets at start.
  EXPECT_NE(a.startup_script().find(a.bridge_key()), std::string::npos);
}

namespace {

// A private HOME with a stand-in handler for the opener's schemes that records what it was given.
void make_private_home() {
  // Set before anything is written, so downloads and the test's own files all get it.
  umask(022);  // the usual desktop mask, which downloads must keep
  // mkdtemp fills in the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/quillory-shell-test-XXXXXX";
  g_home = mkdtemp(pattern);
  // HOME and the XDG folders point into the private folder, so the shell's data, cache and the
  // desktop's handler lookup all stay inside it.
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_home / "cache").c_str(), 1);
  fs::create_directories(g_home / "data" / "applications");
  fs::create_directories(g_home / "config");
  const fs::path recorder = g_home / "record-url";
  // The recorder script appends its first argument to opened.txt, one line each time it runs.
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (g_home / "opened.txt").string() << "'\n";
  // Only the owner may read, write or run it; running is what the handler needs.
  fs::permissions(recorder, fs::perms::owner_all);
  // A desktop entry that runs the recorder with the URL (%u) for the four URL schemes the opener
  // allows.
  std::ofstream(g_home / "data" / "applications" / "quillory-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string() << " %u\n"
      << "MimeType=x-scheme-handler/mailto;x-scheme-handler/tel;x-scheme-handler/http;x-scheme-handler/https;\n";
  // Makes the recorder the default for those schemes and for folders, so revealing a file hands
  // its folder's path to the recorder.
  std::ofstream(g_home / "config" / "mimeapps.list")
      << "[Default Applications]\n"
      << "x-scheme-handler/mailto=quillory-test-opener.desktop\n"
      << "x-scheme-handler/tel=quillory-test-opener.desktop\n"
      << "x-scheme-handler/http=quillory-test-opener.desktop\n"
      << "x-scheme-handler/https=quillory-test-opener.desktop\n"
      << "inode/directory=quillory-test-opener.desktop\n";
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Made before the fork so the test child and the parent that removes it use the same folder.
  make_private_home();
  // The web views' network process writes page storage while it shuts down, after the tests'
  // process has gone: run the tests in a child, wait for every descendant, then remove the home.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The tests run in the child; the parent only waits and cleans up.
  const pid_t tests = fork();
  if (tests == 0) return RUN_ALL_TESTS();
  int status = 0;
  // Retried when a signal interrupts the wait, until the child's status is in.
  while (waitpid(tests, &status, 0) < 0 && errno == EINTR) {
  }
  // As subreaper, this process adopts descendants whose parents have ended, such as the web views'
  // helper processes; wait collects them until none remains.
  while (wait(nullptr) > 0 || errno == EINTR) {
  }
  std::error_code ignored;
  // Errors are ignored: the folder is gone or cannot be removed, and the result of the tests
  // decides the exit status.
  fs::remove_all(g_home, ignored);
  // The tests' exit status, or 1 when the child was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
