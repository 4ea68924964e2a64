// The history at 0, 200 and 1,000 saved one-hour calls in the desktop app (the real shell and the
// packed pages, under Xvfb), each figure against the empty history measured the same way in the
// same run. The calls are saved through the page's own store (the seeding module of the browser
// benchmark, run in a page of the app's origin) into one profile, which grows from count to count;
// each start of the app afresh runs on a copy of that profile's folders, so every start opens the
// very database the saves left (a start's own index work never reaches the next start or the next
// seeding). Each figure is the median of a few such starts. Prints a table; asserts nothing about it.
//
//   native/bench/history/run.sh native/build --counts 0,200,1000,3000   # default 0,200,1000
//   HISTORY_BENCH_ROUNDS=5 native/bench/history/run.sh native/build     # starts per history, default 3
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/core/access.hpp"
#include "shell/gtk/web_view.hpp"
#include "web_processes.hpp"
#include "web_view_driver.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using quillory::test::evaluate;
using quillory::test::run_until;
using quillory::test::wait_for;

namespace {

constexpr const char* kCountsVariable = "HISTORY_BENCH_COUNTS";
constexpr const char* kSeedScriptVariable = "HISTORY_BENCH_SEED_SCRIPT";
constexpr const char* kRoundsVariable = "HISTORY_BENCH_ROUNDS";
// What a stage is asked to do, handed down through its environment.
constexpr const char* kSeedFromVariable = "HISTORY_BENCH_SEED_FROM";
constexpr const char* kSeedToVariable = "HISTORY_BENCH_SEED_TO";
constexpr const char* kCountVariable = "HISTORY_BENCH_COUNT";

constexpr int kSeedBatch = 50;
// Calls saved by one shell: each shell's play must end within the harness's ten minutes (a save
// takes a tenth of a second or two there).
constexpr int kCallsPerSeedingShell = 500;
constexpr const char* kQuery = "what did they say about pricing?";

// Past onboarding; recorded from the first script on: when the main page shows, and every
// page-thread stall. WebKitGTK reports no long tasks, so there a timer that asks to run every
// 10 ms measures them: a gap over 50 ms between two of its runs is a stall, at most one tick
// longer than the work that held the thread.
const char* const kWatchPage = R"(
  localStorage.setItem('quillory.onboarded', '1');
  window.__bench = { stalls: [], shownAt: null, stallsFrom: '' };
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    window.__bench.stallsFrom = 'long tasks';
    new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__bench.stalls.push(e.duration); })
      .observe({ type: 'longtask', buffered: true });
  } else {
    window.__bench.stallsFrom = 'the gaps of a 10 ms timer';
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      if (now - last > 50) window.__bench.stalls.push(now - last);
      last = now;
      setTimeout(tick, 10);
    };
    setTimeout(tick, 10);
  }
  new MutationObserver((_, observer) => {
    if (document.querySelector('.app')) { window.__bench.shownAt = performance.now(); observer.disconnect(); }
  }).observe(document, { childList: true, subtree: true });
)";

struct Figures {
  int count = 0;
  double shown_ms = 0, list_ms = 0, search_ms = 0, second_search_ms = 0, first_search_since_open_ms = 0;
  double memory_mib = 0, save_ms = 0, transaction_ms = 0, stalls_over_50_ms = 0, longest_stall_ms = 0;
  std::string stalls_from;
};

// The times of saves in order: the whole save, and its transaction alone.
struct Saves {
  std::vector<double> save_ms, transaction_ms;
};

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int number_from(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? 0 : std::atoi(value);
}

std::string error_json(const std::string& message) { return json{{"error", message}}.dump(); }

// Loads the inline `html` into the view as the page at `uri`, and waits until that load has finished.
void load_and_wait(WebKitWebView* view, const std::string& html, const std::string& uri) {
  struct Load {
    std::string uri;
    bool finished = false;
  } load{.uri = uri};
  const gulong handler = g_signal_connect(
      view, "load-changed",
      G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event, gpointer data) {
        auto& awaited = *static_cast<Load*>(data);
        const char* at = webkit_web_view_get_uri(loaded);
        if (event == WEBKIT_LOAD_FINISHED && at != nullptr && awaited.uri == at) awaited.finished = true;
      }),
      &load);
  webkit_web_view_load_html(view, html.c_str(), uri.c_str());
  run_until([&] { return load.finished; });
  g_signal_handler_disconnect(view, handler);
}

// One seeding shell: its main window leaves the app for an empty page of the app's origin (so only
// the seeding module writes the store) and saves calls [from, to) there.
std::string seed_stage() {
  const int from = number_from(kSeedFromVariable), to = number_from(kSeedToVariable);
  const std::string script = read_text(std::getenv(kSeedScriptVariable));
  if (script.empty()) return error_json(std::string("no seeding script at ") + kSeedScriptVariable);
  std::string result;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* view = quillory::shell::webkit_view(app.web_view("main"));
    if (view == nullptr) return void(result = error_json("no main window"));
    load_and_wait(view, "<!doctype html><title>History benchmark: seeding</title>",
                  std::string(quillory::shell::kPackagedOrigin) + "/bench/history-seed");
    const std::string loaded = evaluate(view, script + "\nreturn typeof window.historySeed;");
    if (loaded != "object") return void(result = error_json("the seeding module did not load: " + loaded));
    json save_ms = json::array(), transaction_ms = json::array();
    // Asked for no calls, the store is still opened (and made), as for the calls of a profile that gets some.
    if (from == to) {
      const std::string opened = evaluate(view, "await window.historySeed.save(0, 0); return 'opened';");
      if (opened != "opened") return void(result = error_json("the store did not open: " + opened));
    }
    for (int first = from; first < to; first += kSeedBatch) {
      const int batch = std::min(kSeedBatch, to - first);
      const std::string answer = evaluate(
          view, "return JSON.stringify(await window.historySeed.save(" + std::to_string(first) + ", " +
                    std::to_string(batch) + "));",
          9min);
      const json times = json::parse(answer, nullptr, false);
      if (!times.is_object() || !times["saveMs"].is_array() || !times["transactionMs"].is_array())
        return void(result = error_json("saving calls from " + std::to_string(first) + ": " + answer));
      save_ms.insert(save_ms.end(), times["saveMs"].begin(), times["saveMs"].end());
      transaction_ms.insert(transaction_ms.end(), times["transactionMs"].begin(), times["transactionMs"].end());
    }
    result = json{{"saveMs", save_ms}, {"transactionMs", transaction_ms}}.dump();
  });
  return ran ? result : error_json(ran.error());
}

// Proportional memory of the largest web process of this shell (the one serving the main window), MiB.
double page_memory_mib() {
  long largest_kib = 0;
  for (const pid_t pid : quillory::test::web_processes()) {
    std::istringstream rollup(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);)
      if (line.starts_with("Pss:")) largest_kib = std::max(largest_kib, std::atol(line.c_str() + 4));
  }
  return static_cast<double>(largest_kib) / 1024;
}

// A script that types `query` into the memory search's field as React hears typing.
std::string type_query(const std::string& query) {
  return R"(
    const field = document.querySelector('.history .row input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, )" + json(query).dump() + R"();
    field.dispatchEvent(new Event('input', { bubbles: true }));
)";
}

json measure_app(WebKitWebView* view, int count) {
  const std::string shown = evaluate(view, wait_for(".app") +
                                               "if (!window.__bench || window.__bench.shownAt === null) return 'late';"
                                               "return JSON.stringify(window.__bench.shownAt);",
                                     5min);
  if (shown == "late") return {{"error", "the watch script reached the page after the app had shown"}};
  if (!json::accept(shown)) return {{"error", "the main page did not show: " + shown}};
  const std::string listed = evaluate(view, R"(
    const start = performance.now();
    document.querySelector('[title="Session history & memory"]').click();
    const drawn = await new Promise((resolve) => {
      const look = () => document.querySelector('.history-row, .history .hint') ? resolve(performance.now() - start) : requestAnimationFrame(look);
      requestAnimationFrame(look);
    });
    const heading = [...document.querySelectorAll('.history label')].find((label) => label.textContent.startsWith('Session history'));
    return JSON.stringify({ drawn, heading: heading ? heading.textContent : '' });)");
  const json list = json::parse(listed, nullptr, false);
  if (!list.is_object()) return {{"error", "the history list was not drawn: " + listed}};
  // The calls the app lists are the ones seeded: it opened the very database.
  const std::string expected_heading = "Session history (" + std::to_string(count) + ")";
  if (list["heading"] != expected_heading) return {{"error", "the app shows " + list["heading"].dump() + ", not " + expected_heading}};
  const std::string typed = evaluate(view, type_query(kQuery) + "return 'typed';");
  if (typed != "typed") return {{"error", "the query could not be typed: " + typed}};
  // Asked until answered with hits (or, for no calls, with nothing): the first answer after the index is whole.
  const std::string ask = R"(
    return await new Promise((resolve) => {
      const start = performance.now();
      document.querySelector('.history .row .btn').click();
      const answered = () => {
        if (document.querySelector('.mem-notice')) return resolve('null');
        if (document.querySelector('.mem-hit') || )" + std::to_string(count) + R"( === 0)
          return resolve(JSON.stringify([performance.now() - start, performance.now()]));
        setTimeout(answered, 1);
      };
      setTimeout(answered, 1);
    });)";
  json answer;
  const auto asking_ends = std::chrono::steady_clock::now() + 8min;
  while ((answer = json::parse(evaluate(view, ask), nullptr, false)).is_null() && std::chrono::steady_clock::now() < asking_ends)
    quillory::test::run_for(200ms);
  if (!answer.is_array()) return {{"error", "the memory search gave no answer within 8 minutes"}};
  // The same search again once the answer is emptied: what every later search costs.
  const std::string emptied = evaluate(view, type_query("") + R"(
    document.querySelector('.history .row .btn').click();
    await new Promise((resolve) => { const look = () => document.querySelector('.mem-hit') ? setTimeout(look, 1) : resolve(); look(); });
    return 'emptied';)");
  if (emptied != "emptied") return {{"error", "the answer was not emptied: " + emptied}};
  const std::string retyped = evaluate(view, type_query(kQuery) + "return 'typed';");
  const json second = json::parse(retyped == "typed" ? evaluate(view, ask) : retyped, nullptr, false);
  if (!second.is_array()) return {{"error", "the second search gave no answer: " + second.dump()}};
  const json bench = json::parse(evaluate(view, "return JSON.stringify(window.__bench);"), nullptr, false);
  if (!bench.is_object()) return {{"error", "the page's records could not be read"}};
  double over = 0, longest = 0;
  for (const double stall : bench["stalls"]) {
    if (stall > 50) over += stall;
    longest = std::max(longest, stall);
  }
  return {{"shownMs", json::parse(shown)},
          {"listMs", list["drawn"]},
          {"searchMs", answer[0]},
          {"secondSearchMs", second[0]},
          {"firstSearchSinceOpenMs", answer[1]},
          {"memoryMiB", page_memory_mib()},
          {"stallsOver50Ms", over},
          {"longestStallMs", longest},
          {"stallsFrom", bench["stallsFrom"]}};
}

// One measuring shell, started afresh on the profile: the watch script is added before the main
// page's first document exists (its load waits on this process's loop to be served).
std::string measure_stage() {
  json figures;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* view = quillory::shell::webkit_view(app.web_view("main"));
    if (view == nullptr) return void(figures = {{"error", "no main window"}});
    WebKitUserScript* watch = webkit_user_script_new(kWatchPage, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), watch);
    webkit_user_script_unref(watch);
    // A script sent before the page's document is there would run in the empty one it replaces.
    run_until([&] { return !webkit_web_view_is_loading(view); }, 5min);
    figures = measure_app(view, number_from(kCountVariable));
  });
  return ran ? figures.dump() : error_json(ran.error());
}

const bool registered = quillory::test::register_stage("seed", seed_stage) &&
                        quillory::test::register_stage("measure", measure_stage);

// Runs a stage on the current profile and gives back its answer, or the reason there is none.
std::expected<json, std::string> stage_answer(const std::string& name) {
  const auto run = quillory::test::run_stage(name, 30min);
  const json answer = json::parse(run.result, nullptr, false);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 || !answer.is_object())
    return std::unexpected("the " + name + " stage ended with status " + std::to_string(run.status) + ": " + run.result);
  if (answer.contains("error")) return std::unexpected(name + ": " + answer["error"].get<std::string>());
  return answer;
}

// Saves calls [from, to) into the current profile, a shell per few hundred of them; their save times
// in order. A new profile always gets one seeding shell, calls or not: the first start of the app on
// a profile (and of the run) does work of its own, which none of the measured starts should carry.
std::expected<Saves, std::string> seed(int from, int to) {
  Saves saves;
  const auto started = std::chrono::steady_clock::now();
  for (int first = from; first < to || first == from; first += kCallsPerSeedingShell) {
    setenv(kSeedFromVariable, std::to_string(first).c_str(), 1);
    setenv(kSeedToVariable, std::to_string(std::min(to, first + kCallsPerSeedingShell)).c_str(), 1);
    const auto seeded = stage_answer("seed");
    if (!seeded) return std::unexpected(seeded.error());
    for (const double ms : (*seeded)["saveMs"]) saves.save_ms.push_back(ms);
    for (const double ms : (*seeded)["transactionMs"]) saves.transaction_ms.push_back(ms);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (to > from) std::fprintf(stderr, "seeded calls %d to %d in %.0f s\n", from + 1, to, seconds);
  return saves;
}

// A start's own copy of the seeded profile's folders (WebKit's storage keeps no absolute paths in them).
std::expected<void, std::string> copy_profile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code failed;
  std::filesystem::remove_all(to, failed);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, failed);
  if (failed) return std::unexpected("copying " + from.string() + " to " + to.string() + ": " + failed.message());
  // The copy's pages are written to disk before the start: left in the cache, the store's first
  // sync at open (a checkpoint of its log) would pay for writing out the whole copy, gigabytes at
  // thousands of calls, which a user's own profile, written long before, never carries.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(to, failed)) {
    if (!entry.is_regular_file()) continue;
    const int file = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = file >= 0 && fsync(file) == 0;
    const int why = errno;
    if (file >= 0) close(file);
    if (!synced) return std::unexpected("writing out " + entry.path().string() + ": " + std::strerror(why));
  }
  if (failed) return std::unexpected("listing " + to.string() + ": " + failed.message());
  return {};
}

void use_profile(const std::filesystem::path& profile) {
  setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
}

std::vector<int> counts() {
  const char* asked = std::getenv(kCountsVariable);
  std::istringstream list(asked != nullptr ? asked : "0,200,1000");
  std::vector<int> found;
  for (std::string count; std::getline(list, count, ',');) found.push_back(std::stoi(count));
  return found;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string fixed(double value, int digits = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string ratio(double value, double base) { return base > 0 ? fixed(value / base, 2) + "×" : "—"; }

std::string thousands(int count) {
  std::string digits = std::to_string(count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

void print_table(const std::vector<Figures>& results, int rounds) {
  const auto found = std::find_if(results.begin(), results.end(), [](const Figures& f) { return f.count == 0; });
  // Nothing to compare with before the empty history is measured.
  if (found == results.end()) return;
  const Figures& peer = *found;
  using Cell = std::function<std::string(const Figures&)>;
  const std::vector<std::pair<std::string, Cell>> rows = {
      {"main page shown, ms after navigation", [&](const Figures& f) { return fixed(f.shown_ms) + " (" + ratio(f.shown_ms, peer.shown_ms) + ")"; }},
      {"history list drawn after its button, ms", [&](const Figures& f) { return fixed(f.list_ms) + " (" + ratio(f.list_ms, peer.list_ms) + ")"; }},
      {"memory search answered after it is asked, ms", [](const Figures& f) { return f.count == 0 ? "—" : fixed(f.search_ms); }},
      {"the same search again, answered after it is asked, ms", [](const Figures& f) { return f.count == 0 ? "—" : fixed(f.second_search_ms); }},
      {"first search answered, s after the page opened", [](const Figures& f) { return f.count == 0 ? "—" : fixed(f.first_search_since_open_ms / 1000, 2); }},
      {"page process memory (PSS of its WebKitWebProcess), MiB", [&](const Figures& f) {
         const double more = f.memory_mib - peer.memory_mib;
         return fixed(f.memory_mib) + " (" + (more >= 0 ? "+" : "") + fixed(more) + ")";
       }},
      {"one save (tokenizing and transaction), ms", [&](const Figures& f) { return fixed(f.save_ms) + " (" + ratio(f.save_ms, peer.save_ms) + ")"; }},
      {"one save's transaction, ms", [&](const Figures& f) { return fixed(f.transaction_ms) + " (" + ratio(f.transaction_ms, peer.transaction_ms) + ")"; }},
      {"page-thread stalls over 50 ms, total ms (longest)", [](const Figures& f) { return fixed(f.stalls_over_50_ms) + " (" + fixed(f.longest_stall_ms) + ")"; }},
  };
  std::string line = "| Desktop (WebKitGTK), saved one-hour calls |";
  for (const Figures& f : results) line += " " + thousands(f.count) + " |";
  std::printf("%s\n|---|", line.c_str());
  for (std::size_t i = 0; i < results.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& [label, cell] : rows) {
    line = "| " + label + " |";
    for (const Figures& f : results) line += " " + cell(f) + " |";
    std::printf("%s\n", line.c_str());
  }
  std::printf("\nmedians of %d starts of the app on each history; page-thread stalls measured from %s\n", rounds,
              peer.stalls_from.c_str());
}

// The median of the `count` values from `first` on (fewer when there are fewer).
double median_of(const std::vector<double>& values, std::size_t first, std::size_t count) {
  first = std::min(first, values.size());
  return median({values.begin() + static_cast<std::ptrdiff_t>(first),
                 values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), first + count))});
}

TEST(HistoryBench, SavedCallsAgainstAnEmptyHistory) {
  const std::vector<int> asked = counts();
  ASSERT_TRUE(std::find(asked.begin(), asked.end(), 0) != asked.end()) << "the counts must include 0, the peer";
  ASSERT_NE(std::getenv(kSeedScriptVariable), nullptr) << "set " << kSeedScriptVariable << " (run.sh builds it)";
  const int rounds = std::getenv(kRoundsVariable) != nullptr ? std::max(1, number_from(kRoundsVariable)) : 3;
  const std::filesystem::path home = std::getenv("HOME");
  // Where each measured start runs, on a copy of the seeded profile.
  const std::filesystem::path start_profile = home / "profile-start";
  constexpr std::size_t kSavesPerFigure = 5;
  std::vector<Figures> results;
  std::optional<std::filesystem::path> profile;
  int profiles = 0, seeded = 0;
  Saves last_saves;
  // An empty history's save figures (the save, its transaction): the saves into a history of one to five calls.
  std::optional<std::pair<double, double>> first_saves;
  const auto print_results = [&] {
    for (Figures& figures : results)
      if (figures.count == 0 && first_saves) std::tie(figures.save_ms, figures.transaction_ms) = *first_saves;
    print_table(results, rounds);
  };
  for (const int count : asked) {
    if (count == 0 || seeded > count || !profile) {
      profile = home / ("profile-" + std::to_string(++profiles));
      seeded = 0;
    }
    use_profile(*profile);
    if (count > seeded || count == 0) {
      const auto saves = seed(seeded, count);
      // A store that refuses more calls (WebKit's quota for one origin) still leaves the table of the smaller histories.
      if (!saves) {
        print_results();
        FAIL() << "no figures for " << count << " calls: " << saves.error();
      }
      last_saves = *saves;
      seeded = count;
    }
    if (!first_saves && last_saves.save_ms.size() > kSavesPerFigure)
      first_saves = {median_of(last_saves.save_ms, 1, kSavesPerFigure), median_of(last_saves.transaction_ms, 1, kSavesPerFigure)};
    setenv(kCountVariable, std::to_string(count).c_str(), 1);
    std::vector<json> starts;
    for (int round = 0; round < rounds; ++round) {
      const auto copied = copy_profile(*profile, start_profile);
      ASSERT_TRUE(copied.has_value()) << copied.error();
      use_profile(start_profile);
      const auto measured = stage_answer("measure");
      ASSERT_TRUE(measured.has_value()) << measured.error();
      starts.push_back(*measured);
    }
    std::filesystem::remove_all(start_profile);
    // Each figure's median over the starts.
    const auto figure = [&](const char* name) {
      std::vector<double> values;
      for (const json& start : starts) values.push_back(start[name].get<double>());
      return median(values);
    };
    // The save into a history of this size: the median of the last few seeded (the empty one's is filled in below).
    const auto recent = [&](const std::vector<double>& times) {
      return median_of(times, times.size() - std::min(kSavesPerFigure, times.size()), kSavesPerFigure);
    };
    results.push_back({.count = count,
                       .shown_ms = figure("shownMs"),
                       .list_ms = figure("listMs"),
                       .search_ms = figure("searchMs"),
                       .second_search_ms = figure("secondSearchMs"),
                       .first_search_since_open_ms = figure("firstSearchSinceOpenMs"),
                       .memory_mib = figure("memoryMiB"),
                       .save_ms = recent(last_saves.save_ms),
                       .transaction_ms = recent(last_saves.transaction_ms),
                       .stalls_over_50_ms = figure("stallsOver50Ms"),
                       .longest_stall_ms = figure("longestStallMs"),
                       .stalls_from = starts.front()["stallsFrom"]});
    std::fprintf(stderr, "measured %d calls\n", count);
  }
  print_results();
}

}  // namespace
