// The built pages in the real shell under Xvfb: what the main window emits reaches the overlay
// window's cards. The test drives both pages from outside, through their web views, so nothing of
// it is compiled into the shipped program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app.hpp"
#include "lib/app_description.hpp"
#include "shell/app.hpp"
#include "shell/core/packed_pages.hpp"
#include "web_view_driver.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path g_home;

// Turns the event loop until the condition holds; false after the time limit.
bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

using quillory::test::evaluate;

// Script lines that wait (up to 10 s) for `selector`; a page where it never appears says so.
std::string wait_for(const std::string& selector) {
  return "let found = [];"
         "for (let i = 0; i < 200 && found.length === 0; i += 1) {"
         "  found = document.querySelectorAll('" + selector + "');"
         "  if (found.length === 0) await new Promise((resolve) => setTimeout(resolve, 50));"
         "}"
         "if (found.length === 0) return 'nothing matched " + selector + "';";
}

const char* const kCards =
    "return JSON.stringify([...document.querySelectorAll('.hud-card')].map((card) => [card.className,"
    " card.querySelector('.hud-label').textContent, card.querySelector('.hud-text').textContent]));";
const char* const kIdleText = "return found[0].textContent;";

struct Seen {
  std::string idle;
  std::string after_answer;
  std::string after_coach;
  std::string after_clear;
  std::string emits;
};

struct Scenario {
  quillory::shell::AppHandle* app = nullptr;
  std::optional<Seen> seen;
};

// Sends a HUD event from the main window's page through the shell, as the page's bridge does.
std::string emit_from_main(WebKitWebView* main_view, const std::string& event, const std::string& payload) {
  // The main page has mounted once its root holds a view (the main window, or onboarding on a
  // fresh profile as here).
  return evaluate(main_view, wait_for("#root > *") +
                                 "await window.__QUILLORY_INTERNALS__.invoke('plugin:event|emit',"
                                 " {event: '" + event + "', payload: " + payload + "});"
                                 "return 'sent ';");
}

Seen play(quillory::shell::AppHandle& app) {
  Seen seen;
  WebKitWebView* main_view = app.web_view("main");
  WebKitWebView* overlay_view = app.web_view("overlay");
  if (main_view == nullptr || overlay_view == nullptr) return seen;
  run_until([&] { return !webkit_web_view_is_loading(main_view) && !webkit_web_view_is_loading(overlay_view); });

  seen.idle = evaluate(overlay_view, wait_for(".hud-idle") + kIdleText);
  seen.emits += emit_from_main(main_view, "hud:answer", "'Forty dollars a seat.\\nBilled yearly.'");
  seen.after_answer = evaluate(overlay_view, wait_for(".hud-card") + kCards);
  seen.emits += emit_from_main(main_view, "hud:coach", "'Ask who signs off.'");
  seen.after_coach = evaluate(overlay_view, wait_for(".hud-card.coach") + kCards);
  seen.emits += emit_from_main(main_view, "hud:clear", "null");
  seen.after_clear = evaluate(overlay_view, wait_for(".hud-idle") + kIdleText);
  return seen;
}

TEST(OverlayHudInTheShell, RepliesFromTheMainWindowBecomeTheOverlaysCards) {
  Scenario scenario;
  auto app = quillory::shell::Builder()
                 .plugin_opener()
                 // The pages' commands are declined, so the secret read at start-up finds no key and
                 // no credential store of this machine is touched.
                 .invoke_handler([](std::string_view, const quillory::shell::InvokePayload&,
                                    quillory::shell::CommandReply) { return false; })
                 .setup([&](quillory::shell::AppHandle& handle) -> std::expected<void, std::string> {
                   scenario.app = &handle;
                   // Played once the loop runs, so the pages load while the scenario waits for them.
                   g_idle_add_once(
                       +[](gpointer data) {
                         auto& played = *static_cast<Scenario*>(data);
                         played.seen = play(*played.app);
                         if (WebKitWebView* main = played.app->web_view("main"))
                           gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(main)));
                       },
                       &scenario);
                   return quillory::app_setup(handle);
                 })
                 .build(quillory::build_app_description(quillory::shell::packed_pages()));
  ASSERT_TRUE(app.has_value()) << app.error();
  const auto ended = app->run();
  ASSERT_TRUE(ended.has_value()) << ended.error();
  ASSERT_TRUE(scenario.seen.has_value());
  const Seen& seen = *scenario.seen;

  EXPECT_EQ(seen.emits, "sent sent sent ");
  EXPECT_EQ(seen.idle, "Quillory · listening");
  EXPECT_EQ(seen.after_answer, R"([["hud-card answer lead","Answer","Forty dollars a seat.\nBilled yearly."]])");
  EXPECT_EQ(seen.after_coach,
            R"([["hud-card coach lead","Coach","Ask who signs off."],)"
            R"(["hud-card answer recede","Answer","Forty dollars a seat.\nBilled yearly."]])");
  EXPECT_EQ(seen.after_clear, "Quillory · listening");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char pattern[] = "/tmp/quillory-desktop-test-XXXXXX";
  g_home = mkdtemp(pattern);
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_home / "cache").c_str(), 1);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(g_home, ignored);
  return status;
}
