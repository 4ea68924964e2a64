// The window shell's application: builder, command handler, set-up hook and event loop.
//
//   auto app = quillory::shell::Builder()
//                  .plugin_opener()
//                  .invoke_handler([](std::string_view cmd, const InvokePayload& payload,
//                                     quillory::shell::CommandReply reply) {
//                    if (cmd != "ping") return false;       // the shell: "Command … not found"
//                    reply(nlohmann::json("pong"));         // now, or later on the loop thread
//                    return true;
//                  })
//                  .setup([](quillory::shell::AppHandle& handle) -> std::expected<void, std::string> {
//                    WebView* view = handle.web_view("main");   // nullptr when absent
//                    return {};
//                  })
//                  .build(std::move(description));
//   if (!app) return fail("error while running Quillory: " + app.error());
//   std::expected<void, std::string> ended = app->run();  // returns when the last window is gone
//
// Everything here runs on the thread that called build(); the handler, the set-up hook and every
// reply run on that thread's event loop. An exception escaping the handler or the hook ends the
// loop, and run() returns it as an error; no exception crosses the toolkit's frames.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/command_result.hpp"
#include "shell/core/call_arguments.hpp"
#include "shell/core/description.hpp"

namespace quillory::shell {

// A window's web view, opaque here so that the interface names no toolkit; code that must use
// the toolkit turns it into the backend's own object (shell/gtk/web_view.hpp).
struct WebView;

// Returns false to decline a call (nothing sent through `reply`); true once it has taken the call,
// which it must answer through `reply` exactly once.
using InvokeHandler =
    std::function<bool(std::string_view command, const InvokePayload& payload, CommandReply reply)>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The web view of the window with this label; nullptr when there is none.
  virtual WebView* web_view(std::string_view label) const = 0;
};

using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;

class App;

class Builder {
 public:
  Builder();  // makes the per-process bridge key and the start-up script

  Builder& plugin_opener();
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  // The windows' pages load as after their web process died (query parameter restarted=1): the
  // program ended unexpectedly and was started again.
  Builder& restarted();

  // Fails, with a message, when there is no display to open windows on. The handler and the
  // hook move into the application.
  std::expected<App, std::string> build(AppDescription description);

  // 20 Z85 characters; required in every message from a page. Never print it.
  const std::string& bridge_key() const { return key_; }
  const std::string& startup_script() const { return startup_script_; }

 private:
  std::string key_;
  std::string startup_script_;
  bool opener_ = false;
  bool restarted_ = false;
  InvokeHandler handler_;
  SetupHook setup_;
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Creates the windows in the description's order, calls the set-up hook once, and runs the
  // event loop until the last window is destroyed (closing the first window destroys them all).
  // An error when the hook fails or an exception escaped a callback.
  std::expected<void, std::string> run();

  struct State;

 private:
  friend class Builder;
  explicit App(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quillory::shell
