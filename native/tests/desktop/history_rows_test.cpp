// The built pages in the real shell under Xvfb: once the saved calls scroll, WebKitGTK's scrollbar
// lies beside the rows, not over their ✕ buttons, and a click on a ✕'s centre or right half (sent
// to the web view as the pointer's own events) deletes that call. Driven from outside through the web view.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/gtk/web_view.hpp"
#include "web_view_driver.hpp"

namespace {

using nlohmann::json;
using quillory::test::evaluate;
using quillory::test::run_for;
using quillory::test::run_until;
using quillory::test::wait_for;

constexpr int kCalls = 30;

// Thirty calls as an earlier version kept them in page storage; the next start moves them.
const std::string kSeed =
    "localStorage.setItem('quillory.onboarded', '1');"
    "const start = Date.UTC(2026, 0, 5, 9); const index = [];"
    "for (let n = " + std::to_string(kCalls) + " - 1; n >= 0; n--) {"
    "  const at = start + n * 86400000;"
    "  const call = {id: String(at), startedAt: at, endedAt: at + 60000, profileId: 'sales', entries: [],"
    "    summary: '', followUp: '', title: 'Call number ' + (n + 1)};"
    "  index.push({id: call.id, startedAt: at, endedAt: call.endedAt, profileId: 'sales', title: call.title});"
    "  localStorage.setItem('Quillory.session.' + call.id, JSON.stringify(call));"
    "}"
    "localStorage.setItem('Quillory.sessions.index', JSON.stringify(index));"
    "return 'seeded';";

// The saved-call list scrolled down, and the ✕ of the first row wholly in view: where a click at
// `share` of its width lands, with the room the scrollbar takes.
std::string cross_in_view(double share) {
  return wait_for(".history-row") +
         "const list = found[0].closest('.history-list'); list.scrollTop = 400;"
         "await new Promise((resolve) => setTimeout(resolve, 300));"
         "const view = list.getBoundingClientRect();"
         "const row = [...list.querySelectorAll('.history-row')].find((candidate) => {"
         "  const box = candidate.getBoundingClientRect(); return box.top >= view.top && box.bottom <= view.bottom; });"
         "const cross = row.querySelector('button[title=\"Delete this call\"]').getBoundingClientRect();"
         "return JSON.stringify({title: row.querySelector('.history-title').textContent,"
         "  x: cross.left + cross.width * " + std::to_string(share) + ", y: cross.top + cross.height / 2,"
         "  crossRight: cross.right, clientRight: view.left + list.clientLeft + list.clientWidth,"
         "  scrollbarRoom: list.offsetWidth - 2 * list.clientLeft - list.clientWidth});";
}

// A press and release of the first button at (x, y) of the view, as the pointer sends them.
void click(GtkWidget* view, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
  const auto send = [&](GdkEventType type, guint state) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.time = GDK_CURRENT_TIME;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      event->button.state = state;
      event->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
    run_for(std::chrono::milliseconds(100));
  };
  send(GDK_MOTION_NOTIFY, 0);
  send(GDK_BUTTON_PRESS, 0);
  send(GDK_BUTTON_RELEASE, GDK_BUTTON1_MASK);
}

struct Deletion {
  json place;
  std::string count_after;
  std::string titles_after;
};

std::vector<Deletion> delete_two(quillory::shell::AppHandle& app) {
  std::vector<Deletion> done;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  if (main_view == nullptr) return done;
  run_until([&] { return !webkit_web_view_is_loading(main_view); });
  if (evaluate(main_view, wait_for("#root > *") + kSeed) != "seeded") return done;
  webkit_web_view_reload(main_view);
  run_for(std::chrono::milliseconds(200));
  run_until([&] { return !webkit_web_view_is_loading(main_view); });
  evaluate(main_view, wait_for(".app") + "document.querySelector('[title=\"Session history & memory\"]').click(); return '';");
  int left = kCalls;
  for (const double share : {0.5, 0.85}) {
    Deletion deletion;
    deletion.place = json::parse(evaluate(main_view, cross_in_view(share)), nullptr, false);
    if (deletion.place.is_discarded()) return done;
    click(GTK_WIDGET(main_view), deletion.place["x"].get<double>(), deletion.place["y"].get<double>());
    --left;
    deletion.count_after = evaluate(
        main_view, "const label = 'Session history (" + std::to_string(left) + ")';"
                   "for (const end = Date.now() + 5000; Date.now() < end && !document.body.innerText.includes(label);)"
                   "  await new Promise((resolve) => setTimeout(resolve, 50));"
                   "return [...document.querySelectorAll('label')].map((l) => l.textContent)"
                   "  .find((text) => text.startsWith('Session history')) ?? 'no count';");
    deletion.titles_after = evaluate(
        main_view, "return JSON.stringify([...document.querySelectorAll('.history-row .history-title')].map((t) => t.textContent));");
    done.push_back(std::move(deletion));
  }
  return done;
}

TEST(HistoryRowsInTheShell, AClickOnTheCentreOrRightHalfOfADeleteButtonDeletesItsCallOnceTheListScrolls) {
  std::vector<Deletion> deletions;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { deletions = delete_two(app); });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_EQ(deletions.size(), 2u);
  int left = kCalls;
  for (const Deletion& deletion : deletions) {
    const json& place = deletion.place;
    EXPECT_GT(place["scrollbarRoom"].get<double>(), 0) << "the scrollbar has room of its own: " << place.dump();
    EXPECT_LE(place["crossRight"].get<double>(), place["clientRight"].get<double>()) << place.dump();
    EXPECT_EQ(deletion.count_after, "Session history (" + std::to_string(--left) + ")") << place.dump();
    EXPECT_EQ(deletion.titles_after.find("\"" + place["title"].get<std::string>() + "\""), std::string::npos)
        << place["title"] << " is gone from " << deletion.titles_after;
  }
}

}  // namespace
