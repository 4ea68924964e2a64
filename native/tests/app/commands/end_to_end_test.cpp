// The pages' road to the commands in the real program: the shipped window shell, the application's
// command handler and set-up hook, and the packed pages, with a private keyring (run through
// secret_store_session.sh) and a fake whisper.cpp.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include <gtest/gtest.h>

#include "app/command_handler.hpp"
#include "app/commands/secret_store.hpp"
#include "app/description_thread.hpp"
#include "app/run.hpp"
#include "shell/app.hpp"
#include "shell/gtk/web_view.hpp"
#include "test_support.hpp"
#include "web_view_driver.hpp"

namespace quillory {
namespace {

using nlohmann::json;

using test::evaluate;

// Waits until the page has loaded and the shell's internals object is there.
bool wait_for_page(WebKitWebView* view) {
  return test::run_until([view] {
    if (evaluate(view, "return String(document.readyState === 'complete' && !!window.__QUILLORY_INTERNALS__);") ==
        "true") {
      return true;
    }
    test::run_for(std::chrono::milliseconds(50));
    return false;
  });
}

// Runs the real application once; `scenario` runs against the main window's web view once its
// page is ready, then the windows are closed.
void run_application(const std::function<void(WebKitWebView* main_view)>& scenario) {
  auto description = obtain_app_description(shell::packed_pages());
  ASSERT_TRUE(description.has_value()) << description.error();
  bool ran = false;
  auto app = shell::Builder()
                 .plugin_opener()
                 .invoke_handler(app_invoke_handler)
                 .setup([&](shell::AppHandle& handle) -> std::expected<void, std::string> {
                   if (auto installed = app_setup(handle); !installed) return installed;
                   WebKitWebView* main_view = quillory::shell::webkit_view(handle.web_view("main"));
                   if (main_view == nullptr) return std::unexpected(std::string("no main window"));
                   // The scenario waits on the page, so it runs from the loop, not inside the hook.
                   auto* job = new std::function<void()>([&, main_view] {
                     ran = true;
                     EXPECT_TRUE(wait_for_page(main_view)) << "the main page did not load";
                     scenario(main_view);
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(main_view)));
                   });
                   g_idle_add_full(
                       G_PRIORITY_DEFAULT_IDLE,
                       [](gpointer data) -> gboolean {
                         (*static_cast<std::function<void()>*>(data))();
                         return G_SOURCE_REMOVE;
                       },
                       job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
                   return {};
                 })
                 .build(std::move(*description));
  ASSERT_TRUE(app.has_value()) << app.error();
  const auto ended = app->run();
  EXPECT_TRUE(ended.has_value()) << ended.error();
  EXPECT_TRUE(ran);
}

// One call through the internals object, as the pages' bridge makes it: {"ok": value} or {"err": text}.
std::string invoke(WebKitWebView* view, const std::string& command, const json& arguments) {
  return evaluate(view, "try { return JSON.stringify({ok: await window.__QUILLORY_INTERNALS__.invoke(" +
                            json(command).dump() + ", " + arguments.dump() +
                            ")}); } catch (e) { return JSON.stringify({err: e}); }");
}

std::string ok(const json& value) { return json{{"ok", value}}.dump(); }
std::string err(const std::string& text) { return json{{"err", text}}.dump(); }

// The store's own answer, as the native side reads it.
shell::CommandResult stored(const std::string& name) {
  auto result = test::wait_for<shell::CommandResult>([&](shell::CommandReply done) { secret_get(name, std::move(done)); });
  return result ? *result : shell::CommandResult(std::unexpected(std::string("no reply")));
}

bool packs_the_real_pages() {
  for (const auto& page : shell::packed_pages().pages) {
    if (page.path.starts_with("/assets/")) return true;
  }
  return false;
}

TEST(EndToEnd, ThePagesReachTheSecretStore) {
  run_application([](WebKitWebView* page) {
    const std::string value = "gsk_\xc3\xa9\xe6\x97\xa5 \"quoted\"";
    EXPECT_EQ(invoke(page, "secret_get", {{"name", "Quillory.e2e"}}), ok(nullptr));
    EXPECT_EQ(invoke(page, "secret_set", {{"name", "Quillory.e2e"}, {"value", value}}), ok(nullptr));
    EXPECT_EQ(invoke(page, "secret_get", {{"name", "Quillory.e2e"}}), ok(value));
    EXPECT_EQ(stored("Quillory.e2e"), shell::CommandResult(json(value))) << "not in the keyring itself";
    EXPECT_EQ(invoke(page, "secret_set", {{"name", "Quillory.e2e"}, {"value", ""}}), ok(nullptr));
    EXPECT_EQ(invoke(page, "secret_get", {{"name", "Quillory.e2e"}}), ok(""));
    EXPECT_EQ(invoke(page, "secret_delete", {{"name", "Quillory.e2e"}}), ok(nullptr));
    EXPECT_EQ(invoke(page, "secret_get", {{"name", "Quillory.e2e"}}), ok(nullptr));
    EXPECT_EQ(invoke(page, "secret_set", {{"name", "Quillory.e2e"}, {"value", 5}}),
              err("invalid args `value` for command `secret_set`: invalid type: integer `5`, expected a string"));
    EXPECT_EQ(invoke(page, "secret_get", {{"name", "Quillory.e2e"}}), ok(nullptr));
  });
}

// One secret call, and while it waits another request of the page to the shell (one that needs no
// keyring): what the call gave, and whether the other answer came while the call still waited.
json secret_get_beside_another_request(WebKitWebView* page, const std::string& name) {
  const std::string text = evaluate(
      page,
      "const q = window.__QUILLORY_INTERNALS__; let settled = false;"
      "const secret = q.invoke('secret_get', {name: " +
          json(name).dump() +
          "}).then(value => ({ok: value}), e => ({err: e})).finally(() => { settled = true; });"
          "await q.invoke('transcribe_local', {audioBase64: 'QQ', mime: 'audio/wav'}).catch(() => undefined);"
          "const answeredWhileWaiting = !settled;"
          "return JSON.stringify({outcome: await secret, answeredWhileWaiting});",
      std::chrono::minutes(5));
  return json::parse(text, nullptr, false);
}

TEST(EndToEnd, ThePageKeepsRunningWhileTheSecretServiceIsLateOrSilent) {
  run_application([](WebKitWebView* page) {
    ASSERT_EQ(invoke(page, "secret_set", {{"name", "Quillory.e2e.slow"}, {"value", "late"}}), ok(nullptr));
    {
      test::StoppedKeyring keyring;
      ASSERT_TRUE(keyring.stopped()) << "QUILLORY_KEYRING_PID names no daemon to stop";
      const guint resume = g_timeout_add(
          600,
          [](gpointer data) -> gboolean {
            static_cast<test::StoppedKeyring*>(data)->resume();
            return G_SOURCE_REMOVE;
          },
          &keyring);
      const json late = secret_get_beside_another_request(page, "Quillory.e2e.slow");
      if (keyring.stopped()) g_source_remove(resume);
      EXPECT_EQ(late.value("outcome", json()), (json{{"ok", "late"}}));
      EXPECT_TRUE(late.value("answeredWhileWaiting", false)) << "the shell answered nothing else while the call waited";
    }
    if (secret_store_time_limit() != std::chrono::seconds(2)) return;  // the silent case needs the short limit
    test::StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped());
    const json silent = secret_get_beside_another_request(page, "Quillory.e2e.slow");
    EXPECT_EQ(silent.value("outcome", json()),
              (json{{"err", "secret_get: credential store failed: the Secret Service did not answer within 2 s"}}));
    EXPECT_TRUE(silent.value("answeredWhileWaiting", false)) << "the shell answered nothing else while the call waited";
    keyring.resume();
    EXPECT_EQ(invoke(page, "secret_get", {{"name", "Quillory.e2e.slow"}}), ok("late"));
  });
}

TEST(EndToEnd, ThePagesReachTranscribeLocal) {
  test::TempDir programs;
  test::TempDir temp;
  const std::string whisper = programs.write_script("whisper", "sleep 0.2; cat \"$4\" > \"$7.txt\"");
  test::ScopedEnv tmpdir("TMPDIR", temp.path());
  test::ScopedEnv program("WHISPER_CPP_PATH", whisper);
  test::ScopedEnv model("WHISPER_MODEL_PATH", "model.bin");
  run_application([&](WebKitWebView* page) {
    // "  first words \n" and "second"
    EXPECT_EQ(invoke(page, "transcribe_local", {{"audioBase64", "ICBmaXJzdCB3b3JkcyAK"}, {"mime", "audio/wav"}}),
              ok("first words"));
    EXPECT_EQ(invoke(page, "transcribe_local", {{"audioBase64", "QQ"}, {"mime", "audio/wav"}}),
              err("bad audio base64: Invalid padding"));
    // Both channels may wait on the program at once; each gets its own text.
    EXPECT_EQ(evaluate(page,
                       "const q = window.__QUILLORY_INTERNALS__;"
                       "const texts = await Promise.all(['Zmlyc3Q=', 'c2Vjb25k'].map(audioBase64 =>"
                       "  q.invoke('transcribe_local', {audioBase64, mime: 'audio/webm'})));"
                       "return texts.join('|');"),
              "first|second");
  });
  EXPECT_TRUE(temp.entries().empty());
}

TEST(EndToEnd, AnOldPageStorageValueMovesIntoTheStore) {
  if (!packs_the_real_pages()) GTEST_SKIP() << "the program carries the shell's test pages: build web/ first";
  ASSERT_EQ(*test::wait_for<shell::CommandResult>([](shell::CommandReply done) { secret_delete("Quillory.groqKey", std::move(done)); }),
            shell::CommandResult(json(nullptr)));
  run_application([](WebKitWebView* page) {
    EXPECT_EQ(evaluate(page, "localStorage.setItem('Quillory.groqKey', 'gsk_legacy'); return 'set';"), "set");
  });
  // On its next start the main page reads the key, finds it only in page storage and moves it.
  run_application([](WebKitWebView* page) {
    std::string left = "not read";
    test::run_until([&] {
      left = evaluate(page, "return String(localStorage.getItem('Quillory.groqKey'));");
      if (left != "null") test::run_for(std::chrono::milliseconds(50));
      return left == "null";
    });
    EXPECT_EQ(left, "null") << "the page-storage value was not removed";
  });
  EXPECT_EQ(stored("Quillory.groqKey"), shell::CommandResult(json("gsk_legacy")));
}

}  // namespace
}  // namespace quillory

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
