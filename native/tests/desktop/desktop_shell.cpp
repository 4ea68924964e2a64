// Runs the real shell for a desktop test, and the tests' entry point with a private home directory.
#include "desktop_shell.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app.hpp"
#include "lib/app_description.hpp"
#include "shell/core/packed_pages.hpp"

namespace quillory::test {

namespace {

struct Scenario {
  const std::function<void(shell::AppHandle&)>* play = nullptr;
  shell::AppHandle* app = nullptr;
};

}  // namespace

std::expected<void, std::string> run_shell(const std::function<void(shell::AppHandle&)>& play) {
  Scenario scenario{.play = &play};
  auto app = shell::Builder()
                 .plugin_opener()
                 .invoke_handler([](std::string_view, const shell::InvokePayload&, shell::CommandReply) { return false; })
                 .setup([&](shell::AppHandle& handle) -> std::expected<void, std::string> {
                   scenario.app = &handle;
                   g_idle_add_once(
                       +[](gpointer data) {
                         auto& played = *static_cast<Scenario*>(data);
                         (*played.play)(*played.app);
                         if (WebKitWebView* main = played.app->web_view("main"))
                           gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(main)));
                       },
                       &scenario);
                   return app_setup(handle);
                 })
                 .build(build_app_description(shell::packed_pages()));
  if (!app) return std::unexpected(app.error());
  return app->run();
}

}  // namespace quillory::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/quillory-desktop-test-XXXXXX";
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
