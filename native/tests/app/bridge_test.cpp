// The command handler behind the real bridge: what the pages of both windows receive.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "app/app_description.hpp"
#include "app/command_handler.hpp"
#include "app/run.hpp"
#include "shell/gtk/web_view.hpp"

namespace quillory {
namespace {

using nlohmann::json;

// Runs the application's own description and handler with the test pages until both windows
// have reported (or a minute has passed).
class BridgeRun {
 public:
  std::map<std::string, json> run() {
    // Both variables are removed so that transcribe_local finds no whisper.cpp setting and answers
    // with the "Local STT not configured" text the expected table holds.
    unsetenv("WHISPER_CPP_PATH");
    unsetenv("WHISPER_MODEL_PATH");
    auto app = shell::Builder()
                   .plugin_opener()
                   .invoke_handler([this](std::string_view command, const shell::InvokePayload& payload,
                                          shell::CommandReply reply) { return handle(command, payload, std::move(reply)); })
                   .setup([this](shell::AppHandle& handle) {
                     // Kept so that close() can reach the main window later, from handle() or from
                     // the timer.
                     handle_ = &handle;
                     return app_setup(handle);
                   })
                   .build(build_app_description(shell::packed_pages()));
    EXPECT_TRUE(app.has_value()) << app.error();
    if (!app) return {};
    // If the reports never arrive, close() runs after 300 seconds and ends the run; the comma
    // expression calls close() and then yields G_SOURCE_REMOVE, so the timer fires once.
    const guint timer = g_timeout_add_seconds(
        300, [](gpointer self) { return static_cast<BridgeRun*>(self)->close(), G_SOURCE_REMOVE; }, this);
    auto ended = app->run();
    EXPECT_TRUE(ended.has_value()) << ended.error();
    // With both reports in, handle() already closed the window and the timer is still pending; it
    // is removed because it holds a pointer to this object.
    if (results_.size() == 2) g_source_remove(timer);
    return results_;
  }

 private:
  // Only "test_results" calls with a JSON payload are taken here; every other command goes to the
  // application's own handler unchanged. Reports are keyed by their "role" (missing gives ""), and
  // a repeated role overwrites, so the count reaches 2 only with two distinct roles.
  bool handle(std::string_view command, const shell::InvokePayload& payload, shell::CommandReply reply) {
    const json* args = std::get_if<json>(&payload);
    if (command != "test_results" || !args) return app_invoke_handler(command, payload, std::move(reply));
    results_[args->value("role", "")] = args->value("results", json());
    reply(nullptr);
    if (results_.size() == 2) close();
    return true;
  }

  // Destroying the main window's toplevel ends the run; nothing happens before the set-up hook has
  // stored the handle or when there is no main view.
  void close() {
    if (WebKitWebView* main = handle_ ? quillory::shell::webkit_view(handle_->web_view("main")) : nullptr)
      gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(main)));
  }

  shell::AppHandle* handle_ = nullptr;
  std::map<std::string, json> results_;
};

// A rejection as the pages report it: the error text and its JavaScript type.
json rejected(const std::string& text) { return {{"err", text}, {"type", "string"}}; }

TEST(Bridge, BothWindowsGetTheSameBareRejectionTexts) {
  const std::map<std::string, json> results = BridgeRun().run();
  // On failure the dump shows which roles did report.
  ASSERT_EQ(results.size(), 2u) << "reports from: " << json(results).dump();
  const json expected = {
      {"noArguments", rejected("invalid args `audioBase64` for command `transcribe_local`: command "
                               "transcribe_local missing required key audioBase64")},
      {"mimeNull", rejected("invalid args `mime` for command `transcribe_local`: invalid type: null, "
                            "expected a string")},
      {"audioNumber", rejected("invalid args `audioBase64` for command `transcribe_local`: invalid "
                               "type: integer `5`, expected a string")},
      {"unconfigured",
       rejected("Local STT not configured: set WHISPER_CPP_PATH to your whisper.cpp CLI binary.")},
      {"bytesBody", rejected("invalid args `name` for command `secret_get`: command secret_get "
                             "expected a value for key name but the IPC call used a bytes payload")},
      {"capitalised", rejected("Command Transcribe_local not found")},
      {"trailingBlank", rejected("Command secret_get  not found")},
  };
  // Both windows are held to the same table.
  EXPECT_EQ(results.at("main"), expected) << results.at("main").dump(1);
  EXPECT_EQ(results.at("overlay"), expected) << results.at("overlay").dump(1);
}

}  // namespace
}  // namespace quillory
