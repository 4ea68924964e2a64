// The built pages in the real shell under Xvfb: what the main window emits reaches the overlay
// window's cards, and the overlay shows clear of the main window, also when asked for before its
// page loaded. The test drives both pages from outside, through their web views, so nothing of it
// is compiled into the shipped program.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/core/placement.hpp"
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
  // The overlay's page registers its listeners once it has drawn; the shell handles a page's
  // commands in order, so a round trip of ours sent after that registration is answered after it.
  // On a busy machine an event sent before it would find no listener.
  evaluate(overlay_view,
           "await new Promise((resolve) => setTimeout(resolve, 0));"
           "const internals = window.__QUILLORY_INTERNALS__;"
           "await internals.invoke('plugin:event|listen', {event: 'hud:answer', handler: internals.transformCallback(() => {})});"
           "return 'listening';");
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

namespace {

struct Placed {
  std::string shown;
  quillory::shell::Rect main;
  quillory::shell::Rect overlay;
  quillory::shell::Rect screen;
};

quillory::shell::Rect frame_of(GtkWidget* window) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(window), &frame);
  return {frame.x, frame.y, frame.width, frame.height};
}

Placed show_overlay(quillory::shell::AppHandle& app) {
  Placed placed;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  WebKitWebView* overlay_view = quillory::shell::webkit_view(app.web_view("overlay"));
  if (main_view == nullptr || overlay_view == nullptr) return placed;
  GtkWidget* main_window = gtk_widget_get_toplevel(GTK_WIDGET(main_view));
  GtkWidget* overlay_window = gtk_widget_get_toplevel(GTK_WIDGET(overlay_view));
  // As in a call: both pages have loaded before the main window first loses the focus.
  run_until([&] {
    return webkit_web_view_get_uri(overlay_view) != nullptr && !webkit_web_view_is_loading(main_view) &&
           !webkit_web_view_is_loading(overlay_view);
  });
  // The page asks for the overlay as it does when the main window loses the focus.
  placed.shown = evaluate(main_view, wait_for("#root > *") +
                                         "await window.__QUILLORY_INTERNALS__.invoke('plugin:window|show',"
                                         " {label: 'overlay'}); return 'shown';");
  run_until([&] { return gtk_widget_get_mapped(overlay_window) && gtk_widget_get_mapped(main_window); });
  placed.main = frame_of(main_window);
  placed.overlay = frame_of(overlay_window);
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                                             gtk_widget_get_window(main_window)),
                           &area);
  placed.screen = {area.x, area.y, area.width, area.height};
  return placed;
}

}  // namespace

TEST(OverlayHudInTheShell, ShowsBesideTheMainWindowSoItsTopBarStaysClickable) {
  std::optional<Placed> placed;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { placed = show_overlay(app); });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_TRUE(placed.has_value());
  ASSERT_EQ(placed->shown, "shown");
  const auto& [shown, main, overlay, screen] = *placed;
  EXPECT_EQ(quillory::shell::overlap_area(main, overlay), 0)
      << "main at " << main.x << "," << main.y << " " << main.width << "x" << main.height << ", overlay at "
      << overlay.x << "," << overlay.y;
  EXPECT_EQ(quillory::shell::overlap_area(overlay, screen), 1LL * overlay.width * overlay.height);
  EXPECT_EQ(overlay.y, 90);
  EXPECT_EQ(overlay.width, 380);
}

namespace {

struct EarlyShow {
  std::string shown;
  bool mapped = false;
  std::string overlay_page;
};

// The main page asks for the overlay as soon as it has loaded: the overlay's page waits for the
// main page's first paint, so it has usually not begun to load yet. On a busy machine it may have
// begun already; what the page is answered and shows must be the same either way.
EarlyShow show_overlay_early(quillory::shell::AppHandle& app, const std::string& request) {
  EarlyShow early;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  WebKitWebView* overlay_view = quillory::shell::webkit_view(app.web_view("overlay"));
  if (main_view == nullptr || overlay_view == nullptr) return early;
  GtkWidget* overlay_window = gtk_widget_get_toplevel(GTK_WIDGET(overlay_view));
  // Not sooner: a script started while the window still shows its first, empty document is lost
  // with that document ("Completion handler for function call is no longer reachable").
  run_until([&] { return webkit_web_view_get_uri(main_view) != nullptr && !webkit_web_view_is_loading(main_view); });
  early.shown = evaluate(main_view, request + " return 'shown';");
  run_until([&] {
    return gtk_widget_get_mapped(overlay_window) && webkit_web_view_get_uri(overlay_view) != nullptr &&
           !webkit_web_view_is_loading(overlay_view);
  });
  early.mapped = gtk_widget_get_mapped(overlay_window);
  early.overlay_page = evaluate(overlay_view, wait_for(".hud-idle") + kIdleText);
  return early;
}

}  // namespace

TEST(OverlayHudInTheShell, AnOverlayAskedForBeforeItsPageLoadedShowsItsPage) {
  const std::string requests[] = {
      "await window.__QUILLORY_INTERNALS__.invoke('plugin:window|show', {label: 'overlay'});",
      "await window.__QUILLORY_INTERNALS__.invoke('plugin:window|set_always_on_top',"
      " {label: 'overlay', alwaysOnTop: true});"
      "await window.__QUILLORY_INTERNALS__.invoke('plugin:window|show', {label: 'overlay'});",
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    std::optional<EarlyShow> early;
    const auto ran = quillory::test::run_shell(
        [&](quillory::shell::AppHandle& app) { early = show_overlay_early(app, request); });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->shown, "shown");
    EXPECT_TRUE(early->mapped);
    EXPECT_EQ(early->overlay_page, "Quillory · listening");
  }
}
