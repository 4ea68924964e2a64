// The running application's state, shared by the backend's parts (windows, bridge, page server).
//
//   App::State& state = …;
//   guarded(state, [&] { … });   // in every toolkit callback: an exception ends the loop instead
//                                // of crossing the toolkit's C frames
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/gtk/web_view.hpp"

namespace quillory::shell {

// Emitted by a page with `true` once its running call is kept where a later start finds it, and
// with `false` when it no longer is (the copy could not be written, or the call was saved).
inline constexpr std::string_view kCallKeptEvent = "call:kept";

struct ShellWindow {
  App::State* state = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // nullptr once destroyed
  WebKitWebView* view = nullptr;
  std::string start_uri;  // what the window loaded first; loaded again after its page crashed
  bool waits_for_first_paint = false;  // hidden at start: loads once the first window's page painted
  bool always_on_top = false;
  // While set, the window waits for its page to save before it closes (close_window), or is
  // about to close; either way it ends when the source fires or the window goes first.
  guint closing = 0;
  // When the page's web process died in the last minute (monotonic µs), and the load that
  // brings the page back after them; see on_web_process_terminated.
  std::vector<gint64> deaths;
  guint reloading = 0;
  bool call_kept = false;  // what the page last emitted as kCallKeptEvent
};

struct Listener {
  std::uint64_t id = 0;
  std::string label;  // the window whose page registered it
  std::string event;
  double handler = 0;  // the page's callback id
};

// The program's registration with the desktop session's manager (session.cpp).
struct SessionClient {
  GDBusConnection* bus = nullptr;
  GCancellable* registering = nullptr;
  std::string client;  // its object path for this program; empty until registered
  guint subscription = 0;
  bool ending = false;  // the session ends once this program has
};

struct App::State final : AppHandle {
  AppDescription description;
  std::string bridge_script;
  std::string key;
  bool opener = false;
  bool restarted = false;  // the program was started again after a crash
  InvokeHandler handler;
  SetupHook setup;
  std::string policy;  // Content-Security-Policy of HTML pages
  mode_t user_umask = 022;  // the mask the process started with, for the files the user asked for

  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows;
  std::vector<Listener> listeners;
  std::uint64_t next_listener = 1;
  int live_windows = 0;
  bool looping = false;
  bool started = false;
  std::optional<std::string> fatal;
  SessionClient session;
  // Cancelled when the application ends, so that a late answer finds no state.
  GCancellable* first_paint = g_cancellable_new();
  bool first_paint_asked = false;

  ~State() override;

  WebView* web_view(std::string_view label) const override;
  ShellWindow* find(std::string_view label) const;

  // Records the first fatal error and ends the event loop.
  void fail(std::string message);
  void quit();
};

template <class Body>
void guarded(App::State& state, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    state.fail(error.what());
  } catch (...) {
    state.fail("unknown exception in a shell callback");
  }
}

// page_server.cpp
void register_page_server(App::State& state);
// windows.cpp
void create_windows(App::State& state);
void destroy_windows(App::State& state);
// Closes the window, or first asks its page when the page listens for the close (see windows.cpp).
void close_window(ShellWindow& window);
// Destroys the window once the current toolkit callback has returned.
void destroy_soon(ShellWindow& window);
// session.cpp
void register_with_session(App::State& state);
void leave_session(App::State& state);
// bridge.cpp
void connect_bridge(ShellWindow& window, WebKitUserContentManager* manager);
void deliver_event(ShellWindow& window, const Listener& listener, const nlohmann::json& payload);
// builtins.cpp: false when the shell has no such command
bool run_builtin(ShellWindow& caller, std::string_view command, nlohmann::json args,
                 CommandReply reply);
void emit_to_window(App::State& state, std::string_view label, std::string_view event,
                    const nlohmann::json& payload);
void launch_uri(std::string uri, CommandReply reply);
// downloads.cpp
void connect_downloads(App::State& state);
// The folder `name` (relative to the folder `parent`, or AT_FDCWD), opened without following a
// link, when it is this user's and closed to everyone else: its descriptor, or why not.
std::expected<int, std::string> open_private_folder(int parent, const std::string& name);

}  // namespace quillory::shell
