// A whole desktop call in the real shell under Xvfb with a private PipeWire: the microphone hears
// one voice, the computer plays the other side's voice, and the call started and ended from the
// page gives entries with the right speakers for both and a saved call in the history.
//
// Speech is transcribed by the local-whisper command with a stand-in program that names the voice
// by its pitch ("the low voice" is the user, "the high voice" the other side).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/gtk/web_view.hpp"
#include "sound_server.hpp"
#include "web_view_driver.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using quillory::test::evaluate;
using quillory::test::run_until;

namespace {

const char* const kLow = "the low voice";
const char* const kHigh = "the high voice";

// Runs a shell line of the fixture's tools (espeak-ng, sox); true when it succeeded.
bool sh(const std::string& line) { return std::system(line.c_str()) == 0; }

struct Speech {
  fs::path you;   // what the microphone hears
  fs::path them;  // what the computer plays
};

// The user speaks at 0.5 s and 7 s in a low voice, the other side at 3.5 s and 10.5 s in a high one,
// so no two utterances overlap; every file ends in silence so the last segment is cut.
std::optional<Speech> make_speech(const fs::path& folder) {
  const auto say = [&](const char* voice, const char* text, const char* name) {
    return sh("espeak-ng -v " + std::string(voice) + " -s 150 -w '" + (folder / name).string() + "' '" + text + "'");
  };
  const auto f = [&](const char* name) { return "'" + (folder / name).string() + "'"; };
  Speech speech{folder / "you.wav", folder / "them.wav"};
  const bool made =
      say("en-us -p 10", "Thanks for joining the call today.", "you1.wav") &&
      say("en-us -p 10", "What budget do you have for the platform?", "you2.wav") &&
      say("en-us+f3 -p 80", "Happy to be here, the team is excited.", "them1.wav") &&
      say("en-us+f3 -p 80", "We set aside about forty thousand dollars.", "them2.wav") &&
      sh("sox \"|sox " + f("you1.wav") + " -p pad 0.5 7 trim 0 7\" \"|sox " + f("you2.wav") +
         " -p\" -r 48000 " + f("you.wav") + " pad 0 6") &&
      sh("sox \"|sox " + f("them1.wav") + " -p pad 3.5 7 trim 0 7\" \"|sox " + f("them2.wav") +
         " -p pad 3.5 0\" -r 48000 " + f("them.wav") + " pad 0 2");
  if (!made) return std::nullopt;
  return speech;
}

// Script lines: `until(find, ms)` polls until find() gives something; `button(name)` finds a button by text.
const char* const kHelpers =
    "const until = async (find, ms) => {"
    "  for (let waited = 0; waited < ms; waited += 100) {"
    "    const found = find(); if (found) return found;"
    "    await new Promise((resolve) => setTimeout(resolve, 100));"
    "  }"
    "  return find();"
    "};"
    "const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);"
    "const status = () => document.querySelector('.statusbar .status-text')?.textContent ?? '';"
    "const rows = () => [...document.querySelectorAll('.pane.transcript .line')].map((line) =>"
    "  [line.querySelector('.who')?.textContent ?? '', line.querySelector('.what')?.textContent ?? '']);";

struct Call {
  std::string recording;  // the status once the call runs
  json rows;              // [speaker, text] per entry
  std::string history;    // the saved calls' titles as the history panel lists them
};

// Starts a call in the main window, plays both sides, waits for both users' utterances to be
// entries, ends the call and reads the history.
Call play_call(quillory::shell::AppHandle& app, quillory::test::SoundServer& sound, const Speech& speech) {
  Call call;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  if (main_view == nullptr) return call;
  run_until([&] { return !webkit_web_view_is_loading(main_view); });
  evaluate(main_view, std::string("localStorage.setItem('quillory.onboarded', '1');"
                                  "localStorage.setItem('Quillory.sttProvider', 'local');"
                                  "localStorage.setItem('Quillory.llmProvider', 'ollama');"
                                  "return '';"));
  webkit_web_view_reload(main_view);
  run_until([&] { return !webkit_web_view_is_loading(main_view); });

  call.recording = evaluate(main_view, std::string(kHelpers) +
                                           "(await until(() => button('Start Call'), 120000)).click();"
                                           "return await until(() => status().startsWith('Recording') && status(), 120000);");
  const pid_t them = sound.play(speech.them, "speakers");
  const pid_t you = sound.play(speech.you, "microphone_feed");
  run_until([&] { return sound.finished(them) && sound.finished(you); });

  const std::string seen = evaluate(
      main_view, std::string(kHelpers) +
                     "const count = (who) => rows().filter((row) => row[0] === who).length;"
                     "await until(() => count('You') >= 2 && count('Them') >= 2, 120000);"
                     // Late segments (an echo cut after the last utterance) still land.
                     "await new Promise((resolve) => setTimeout(resolve, 1500));"
                     "return JSON.stringify(rows());");
  call.rows = json::parse(seen, nullptr, false);
  call.history = evaluate(main_view, std::string(kHelpers) +
                                         "button('End & Summarize').click();"
                                         "await until(() => !status().startsWith('Summar'), 120000);"
                                         "document.querySelector('button[title=\"Session history & memory\"]').click();"
                                         "await until(() => document.querySelector('.history-row'), 120000);"
                                         "return [...document.querySelectorAll('.history-title')]"
                                         "  .map((title) => title.textContent).join(' | ');");
  return call;
}

// The fixture: a private sound server, the speech, and the whisper stand-in as the local program.
class DesktopCall : public testing::Test {
 protected:
  void SetUp() override {
    auto started = quillory::test::SoundServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    sound = std::move(*started);
    auto made = make_speech(sound->folder());
    ASSERT_TRUE(made.has_value()) << "espeak-ng or sox failed";
    speech = *made;
    setenv("WHISPER_CPP_PATH", QUILLORY_VOICE_PITCH_WHISPER, 1);
    setenv("WHISPER_MODEL_PATH", "/nonexistent/model.bin", 1);
  }

  Call run() {
    std::optional<Call> played;
    const auto ran = quillory::test::run_shell(
        [&](quillory::shell::AppHandle& app) { played = play_call(app, *sound, speech); },
        quillory::test::application_commands({"transcribe_local", "system_audio_source"}));
    EXPECT_TRUE(ran.has_value()) << ran.error();
    return played.value_or(Call{});
  }

  std::unique_ptr<quillory::test::SoundServer> sound;
  Speech speech;
};

std::vector<std::string> texts_of(const json& rows, const std::string& speaker) {
  std::vector<std::string> texts;
  if (!rows.is_array()) return texts;
  for (const json& row : rows)
    if (row.at(0) == speaker) texts.push_back(row.at(1).get<std::string>());
  return texts;
}

TEST_F(DesktopCall, BothSidesBecomeEntriesOfTheirSpeakerAndTheCallIsSaved) {
  const Call call = run();
  EXPECT_EQ(call.recording, "Recording — You + Them");
  ASSERT_TRUE(call.rows.is_array()) << call.rows;
  EXPECT_EQ(texts_of(call.rows, "You"), (std::vector<std::string>{kLow, kLow})) << call.rows;
  EXPECT_EQ(texts_of(call.rows, "Them"), (std::vector<std::string>{kHigh, kHigh})) << call.rows;
  EXPECT_NE(call.history, "") << "no saved call in the history";
  EXPECT_EQ(call.history.find('|'), std::string::npos) << call.history;
}

}  // namespace
