// The built pages in the real shell under Xvfb: what the main window emits reaches the overlay
// window's cards, and the overlay shows clear of the main window, also when asked for before its
// page loaded. The test drives both pages from outside, through their web views, so nothing of it
// is compiled into the shipped program.
#include <gtest/gtest.h>

#include <chrono>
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

// The desktop tests share one X display with the tests running beside them, and a window of theirs
// that takes the input focus takes it from this main window. Outside a call the main page hides the
// overlay at every focus change of its window, as it should: a test that shows the overlay holds
// those changes back from the shell, so that what it sees does not depend on its neighbours.
class FocusChangesHeldBack {
 public:
  explicit FocusChangesHeldBack(GtkWidget* window)
      : window_(window), handler_(g_signal_connect(window, "event", G_CALLBACK(swallow_focus_change), nullptr)) {}
  ~FocusChangesHeldBack() { g_signal_handler_disconnect(window_, handler_); }
  FocusChangesHeldBack(const FocusChangesHeldBack&) = delete;
  FocusChangesHeldBack& operator=(const FocusChangesHeldBack&) = delete;

 private:
  static gboolean swallow_focus_change(GtkWidget*, GdkEvent* event, gpointer) {
    return event->type == GDK_FOCUS_CHANGE;
  }

  GtkWidget* window_;
  gulong handler_;
};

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
  const FocusChangesHeldBack focus_held_back(main_window);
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

// The main page reads this flag to know that the overlay's page has loaded.
constexpr char kOverlayLoadedFlag[] = "window.quilloryTestOverlayLoaded";

// Holds the overlay's first load at its navigation decision until the overlay window is mapped:
// its page otherwise starts to load as soon as the main page has painted, which on a busy machine
// may come before the main page's request. So the window is always asked for before its page has
// been committed, and its load then runs while the main page's call may still be running. Once the
// overlay's page has loaded, the main page is told so through kOverlayLoadedFlag.
class OverlayLoadHeldUntilShown {
 public:
  OverlayLoadHeldUntilShown(WebKitWebView* main_view, WebKitWebView* overlay_view)
      : main_view_(main_view),
        overlay_view_(overlay_view),
        overlay_window_(gtk_widget_get_toplevel(GTK_WIDGET(overlay_view))),
        decide_(g_signal_connect(overlay_view, "decide-policy", G_CALLBACK(on_decide_policy), this)),
        load_(g_signal_connect(overlay_view, "load-changed", G_CALLBACK(on_load_changed), this)),
        map_(g_signal_connect(overlay_window_, "map", G_CALLBACK(on_map), this)) {}

  ~OverlayLoadHeldUntilShown() {
    g_signal_handler_disconnect(overlay_view_, decide_);
    g_signal_handler_disconnect(overlay_view_, load_);
    g_signal_handler_disconnect(overlay_window_, map_);
    if (held_ == nullptr) return;
    webkit_policy_decision_ignore(held_);
    g_object_unref(held_);
  }

  OverlayLoadHeldUntilShown(const OverlayLoadHeldUntilShown&) = delete;
  OverlayLoadHeldUntilShown& operator=(const OverlayLoadHeldUntilShown&) = delete;

  // Whether the overlay's load has begun: it waits for its navigation decision, or went on.
  bool began() const { return asked_; }
  // Whether the overlay window was mapped before its page had been committed.
  bool shown_before_its_page() const { return shown_before_its_page_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto& self = *static_cast<OverlayLoadHeldUntilShown*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || self.asked_) return FALSE;
    self.asked_ = true;
    if (gtk_widget_get_mapped(self.overlay_window_)) return FALSE;
    self.held_ = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    return TRUE;
  }

  static void on_map(GtkWidget*, gpointer data) {
    auto& self = *static_cast<OverlayLoadHeldUntilShown*>(data);
    if (!self.mapped_once_) self.shown_before_its_page_ = !self.committed_;
    self.mapped_once_ = true;
    if (self.held_ == nullptr) return;
    webkit_policy_decision_use(self.held_);
    g_object_unref(self.held_);
    self.held_ = nullptr;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& self = *static_cast<OverlayLoadHeldUntilShown*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) self.committed_ = true;
    if (event != WEBKIT_LOAD_FINISHED) return;
    const std::string tell = std::string(kOverlayLoadedFlag) + " = true;";
    webkit_web_view_call_async_javascript_function(self.main_view_, tell.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }

  WebKitWebView* main_view_;
  WebKitWebView* overlay_view_;
  GtkWidget* overlay_window_;
  WebKitPolicyDecision* held_ = nullptr;
  bool asked_ = false;
  bool committed_ = false;
  bool mapped_once_ = false;
  bool shown_before_its_page_ = false;
  gulong decide_;
  gulong load_;
  gulong map_;
};

struct EarlyShow {
  bool overlay_waited = false;  // the overlay was mapped before its page had been committed
  std::string shown;
  bool mapped = false;
  std::string hung;  // what had not happened when the wait for the shown overlay gave up
  std::string overlay_page;
};

constexpr auto kOverlayShownLimit = std::chrono::minutes(5);

struct EarlyRequest {
  std::string script;
  // Asked once the overlay's load has begun, rather than as soon as the main page has loaded,
  // which is mostly before the overlay's load begins.
  bool once_the_overlay_load_began = false;
};

// The main page asks for the overlay while the overlay's page waits.
EarlyShow show_overlay_early(quillory::shell::AppHandle& app, const EarlyRequest& request) {
  EarlyShow early;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  WebKitWebView* overlay_view = quillory::shell::webkit_view(app.web_view("overlay"));
  if (main_view == nullptr || overlay_view == nullptr) return early;
  GtkWidget* overlay_window = gtk_widget_get_toplevel(GTK_WIDGET(overlay_view));
  const FocusChangesHeldBack focus_held_back(gtk_widget_get_toplevel(GTK_WIDGET(main_view)));
  const OverlayLoadHeldUntilShown overlay_load(main_view, overlay_view);
  // Not sooner: a script started while the window still shows its first, empty document is lost
  // with that document ("Completion handler for function call is no longer reachable").
  run_until([&] { return webkit_web_view_get_uri(main_view) != nullptr && !webkit_web_view_is_loading(main_view); });
  if (request.once_the_overlay_load_began && !run_until([&] { return overlay_load.began(); }, kOverlayShownLimit)) {
    early.hung = "the overlay's load did not begin within " + std::to_string(kOverlayShownLimit.count()) + " min";
    return early;
  }
  early.shown = evaluate(main_view, request.script + " return 'shown';", kOverlayShownLimit);
  const auto shows_its_page = [&] {
    return gtk_widget_get_mapped(overlay_window) && webkit_web_view_get_uri(overlay_view) != nullptr &&
           !webkit_web_view_is_loading(overlay_view);
  };
  if (!run_until(shows_its_page, kOverlayShownLimit))
    early.hung = std::to_string(kOverlayShownLimit.count()) + " min after the main page's call the overlay window was " +
                 (gtk_widget_get_mapped(overlay_window) ? "mapped" : "not mapped") + " and its page " +
                 (webkit_web_view_get_uri(overlay_view) == nullptr ? "not asked for"
                  : webkit_web_view_is_loading(overlay_view)       ? "still loading"
                                                                    : "loaded");
  early.overlay_waited = overlay_load.shown_before_its_page();
  early.mapped = gtk_widget_get_mapped(overlay_window);
  early.overlay_page = evaluate(overlay_view, wait_for(".hud-idle") + kIdleText);
  return early;
}

}  // namespace

TEST(OverlayHudInTheShell, AnOverlayAskedForBeforeItsPageLoadedShowsItsPage) {
  const std::string show = "await window.__QUILLORY_INTERNALS__.invoke('plugin:window|show', {label: 'overlay'});";
  const EarlyRequest requests[] = {
      {show},
      {"await window.__QUILLORY_INTERNALS__.invoke('plugin:window|set_always_on_top',"
       " {label: 'overlay', alwaysOnTop: true});" + show},
      // The overlay's page has begun to load, and the main page's call is still running while it
      // goes on to load.
      {show + "for (const end = Date.now() + 240000; !" + kOverlayLoadedFlag + ";) {"
              "  if (Date.now() > end) return 'the call ran 4 min and the overlay\\'s page had not loaded';"
              "  await new Promise((done) => setTimeout(done, 20));"
              "}",
       true},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.script);
    std::optional<EarlyShow> early;
    const auto ran = quillory::test::run_shell(
        [&](quillory::shell::AppHandle& app) { early = show_overlay_early(app, request); });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(early->overlay_waited) << "the overlay's page had loaded already: nothing was shown early";
    EXPECT_EQ(early->shown, "shown");
    EXPECT_EQ(early->hung, "");
    EXPECT_TRUE(early->mapped);
    EXPECT_EQ(early->overlay_page, "Quillory · listening");
  }
}
