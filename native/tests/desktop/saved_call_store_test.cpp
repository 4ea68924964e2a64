// The built pages in the real shell under Xvfb: a saved call that an earlier version left in page
// storage moves into the packaged origin's record store (IndexedDB) and is still there, listed in
// the history and found by the memory search, after the shell is closed and started again. The
// search reads the index in the page's worker, none of it on the page thread. Driven from outside
// through the web view.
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

const char* const kCallJson =
    R"({"id":"1767600000000","startedAt":1767600000000,"endedAt":1767603600000,"profileId":"sales",)"
    R"("entries":[{"id":"1767600004000-a","t":1767600004000,"speaker":"Them","text":"Shall we talk about the renewal…"}],)"
    R"("summary":"## Recap\n- Renewal","followUp":"","title":"Shall we talk about the renewal…"})";
const char* const kIndexJson =
    R"([{"id":"1767600000000","startedAt":1767600000000,"endedAt":1767603600000,"profileId":"sales",)"
    R"("title":"Shall we talk about the renewal…"}])";

// A JavaScript string literal of `text` (which holds no backquote, backslash or "${").
std::string literal(const std::string& text) { return "String.raw`" + text + "`"; }

// The record under `key` in the page's record store, or "none".
std::string read_record(const std::string& key) {
  return "const db = await new Promise((resolve, reject) => {"
         "  const request = indexedDB.open('Quillory');"
         "  request.onsuccess = () => resolve(request.result); request.onerror = () => reject(request.error); });"
         "const value = await new Promise((resolve, reject) => {"
         "  const request = db.transaction('records').objectStore('records').get('" + key + "');"
         "  request.onsuccess = () => resolve(request.result); request.onerror = () => reject(request.error); });"
         "db.close();"
         "return typeof value === 'string' ? value : 'none';";
}

const char* const kSessionKeysInPageStorage =
    "return JSON.stringify(Object.keys(localStorage).filter((key) => key.startsWith('Quillory.session')));";

struct FirstRun {
  std::string seeded;
  std::string moved;
  std::string left_in_page_storage;
};

struct SecondRun {
  std::string record;
  std::string listed;
  std::string search;
};

// Counts the page thread's reads of the search index's postings, then asks the memory search until
// its index is whole (the first start indexes the moved call): the results' sources and that count.
const char* const kSearchFromTheWorker = R"(
  let pageReads = 0;
  for (const name of ['get', 'getAll', 'getAllKeys']) {
    const read = IDBObjectStore.prototype[name];
    IDBObjectStore.prototype[name] = function (...args) {
      if (this.name === 'memoryGroups' || this.name === 'memorySegments') pageReads += 1;
      return read.apply(this, args);
    };
  }
  const field = document.querySelector('.history .row input');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'renewal');
  field.dispatchEvent(new Event('input', { bubbles: true }));
  for (const end = Date.now() + 60000; Date.now() < end && !document.querySelector('.mem-hit');) {
    document.querySelector('.history .row .btn').click();
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  const hits = [...document.querySelectorAll('.mem-hit .history-meta')].map((meta) => meta.textContent.replace(/ \(.*\)$/, ''));
  return JSON.stringify({ hits, pageReads });)";

// Loads the view's page again and waits until that load has finished.
void reload(WebKitWebView* view) {
  bool finished = false;
  const gulong handler = g_signal_connect(
      view, "load-changed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
      }),
      &finished);
  webkit_web_view_reload(view);
  run_until([&] { return finished; });
  g_signal_handler_disconnect(view, handler);
}

FirstRun seed_and_move(quillory::shell::AppHandle& app) {
  FirstRun run;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  if (main_view == nullptr) return run;
  run_until([&] { return !webkit_web_view_is_loading(main_view); });
  // Page storage as the earlier version wrote it; the reload is the start that moves it.
  run.seeded = evaluate(main_view, wait_for("#root > *") +
                                       "localStorage.setItem('quillory.onboarded', '1');"
                                       "localStorage.setItem('Quillory.sessions.index', " + literal(kIndexJson) + ");"
                                       "localStorage.setItem('Quillory.session.1767600000000', " + literal(kCallJson) + ");"
                                       "return 'seeded';");
  reload(main_view);
  run.moved = evaluate(main_view, wait_for(".app") + read_record("Quillory.session.1767600000000"));
  run.left_in_page_storage = evaluate(main_view, kSessionKeysInPageStorage);
  return run;
}

SecondRun read_back(quillory::shell::AppHandle& app) {
  SecondRun run;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  if (main_view == nullptr) return run;
  run_until([&] { return !webkit_web_view_is_loading(main_view); });
  run.record = evaluate(main_view, wait_for(".app") + read_record("Quillory.session.1767600000000"));
  run.listed = evaluate(main_view, "document.querySelector('[title=\"Session history & memory\"]').click();" +
                                       wait_for(".history-row .history-title") + "return found[0].textContent;");
  run.search = evaluate(main_view, kSearchFromTheWorker);
  return run;
}

TEST(SavedCallStoreInTheShell, AMovedCallStaysInTheRecordStoreAcrossARestart) {
  std::optional<FirstRun> first;
  const auto ran_first = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { first = seed_and_move(app); });
  ASSERT_TRUE(ran_first.has_value()) << ran_first.error();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->seeded, "seeded");
  EXPECT_EQ(first->moved, kCallJson);
  EXPECT_EQ(first->left_in_page_storage, "[]");

  std::optional<SecondRun> second;
  const auto ran_second = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { second = read_back(app); });
  ASSERT_TRUE(ran_second.has_value()) << ran_second.error();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->record, kCallJson);
  EXPECT_EQ(second->listed, "Shall we talk about the renewal…");
  EXPECT_EQ(second->search, R"({"hits":["Memory: Shall we talk about the renewal…"],"pageReads":0})");
}

}  // namespace
