// The built pages in the real shell under Xvfb: what the main window emits reaches the overlay
// window's cards. The test drives both pages from outside, through their web views, so nothing of
// it is compiled into the shipped program.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/gtk/web_view.hpp"
#include "web_view_driver.hpp"

namespace {

using quillory::test::evaluate;
using quillory::test::run_until;
using quillory::test::wait_for;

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
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  WebKitWebView* overlay_view = quillory::shell::webkit_view(app.web_view("overlay"));
  if (main_view == nullptr || overlay_view == nullptr) return seen;
  // The hidden overlay starts loading its page only once the main page has painted.
  run_until([&] {
    return webkit_web_view_get_uri(overlay_view) != nullptr && !webkit_web_view_is_loading(main_view) &&
           !webkit_web_view_is_loading(overlay_view);
  });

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
  std::optional<Seen> played;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { played = play(app); });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_TRUE(played.has_value());
  const Seen& seen = *played;

  EXPECT_EQ(seen.emits, "sent sent sent ");
  EXPECT_EQ(seen.idle, "Quillory · listening");
  EXPECT_EQ(seen.after_answer, R"([["hud-card answer lead","Answer","Forty dollars a seat.\nBilled yearly."]])");
  EXPECT_EQ(seen.after_coach,
            R"([["hud-card coach lead","Coach","Ask who signs off."],)"
            R"(["hud-card answer recede","Answer","Forty dollars a seat.\nBilled yearly."]])");
  EXPECT_EQ(seen.after_clear, "Quillory · listening");
}

}  // namespace
