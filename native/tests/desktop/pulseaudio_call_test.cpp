// A desktop call in the real shell under Xvfb on a private plain PulseAudio server, with the
// "System audio" source changed mid-call: the microphone hears the user's low voice, the computer
// plays the other side's high voice before and after the change, and every "Them" entry is the
// other side's voice. The changes: a new default output (the source follows it, and the page's
// stream with it), and the source unloaded from outside (the page opens the source made anew;
// PulseAudio had moved its stream to the microphone). The new default output on PipeWire as well.
// And the only microphone unplugged, on both servers: "System audio" becomes the default input and
// the microphone's recording is carried onto it, so "You" stops and says so.
//
// Speech is transcribed by the local-whisper command with the stand-in program that names the
// voice by its pitch ("the low voice" is the user, "the high voice" the other side).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
using quillory::test::output_of;

namespace {

const char* const kLow = "the low voice";
const char* const kHigh = "the high voice";

bool sh(const std::string& line) { return std::system(line.c_str()) == 0; }

// Each half of the call: the user speaks at 0.5 s, the other side at 3.5 s, then silence, so no
// two utterances overlap and every last segment is cut.
struct Half {
  fs::path you;
  fs::path them;
};

std::optional<Half> make_half(const fs::path& folder, const std::string& name, const char* you_text,
                              const char* them_text) {
  const auto at = [&](const std::string& file) { return "'" + (folder / (name + file)).string() + "'"; };
  const bool made = sh("espeak-ng -v en-us -p 10 -s 150 -w " + at("you-raw.wav") + " '" + you_text + "'") &&
                    sh("espeak-ng -v en-us+f3 -p 80 -s 150 -w " + at("them-raw.wav") + " '" + them_text + "'") &&
                    sh("sox " + at("you-raw.wav") + " -r 48000 " + at("you.wav") + " pad 0.5 2") &&
                    sh("sox " + at("them-raw.wav") + " -r 48000 " + at("them.wav") + " pad 3.5 2");
  if (!made) return std::nullopt;
  return Half{folder / (name + "you.wav"), folder / (name + "them.wav")};
}

// `until(find, ms)` polls until find() gives something; `rows()` the transcript's [speaker, text].
const char* const kHelpers =
    "const until = async (find, ms) => {"
    "  for (let waited = 0; waited < ms; waited += 100) {"
    "    const found = find(); if (found) return found;"
    "    await new Promise((resolve) => setTimeout(resolve, 100));"
    "  }"
    "  return find();"
    "};"
    "const status = () => document.querySelector('.statusbar .status-text')?.textContent ?? '';"
    "const rows = () => [...document.querySelectorAll('.pane.transcript .line')].map((line) =>"
    "  [line.querySelector('.who')?.textContent ?? '', line.querySelector('.what')?.textContent ?? '']);"
    "const count = (who) => rows().filter((row) => row[0] === who).length;";

// Waits, with the shell's loop turning, until each voice has its entries; then the rows.
json rows_once(WebKitWebView* view, int you, int them) {
  const std::string seen = evaluate(view, std::string(kHelpers) + "await until(() => count('You') >= " +
                                              std::to_string(you) + " && count('Them') >= " + std::to_string(them) +
                                              ", 20000);"
                                              // Late segments (an echo cut after the last utterance) still land.
                                              "await new Promise((resolve) => setTimeout(resolve, 1500));"
                                              "return JSON.stringify(rows());");
  return json::parse(seen, nullptr, false);
}

void play_half(quillory::test::SoundServer& sound, const Half& half, const std::string& output) {
  const pid_t them = sound.play(half.them, output);
  const pid_t you = sound.play(half.you, "microphone_feed");
  run_until([&] { return sound.finished(them) && sound.finished(you); }, 40s);
}

struct Call {
  std::string recording;
  json before;        // the rows once the first half is heard
  json after;         // and once the second, after the change, is
  std::string remade;  // the line of our remap once it is on the server again after the change
  std::string log;    // the page's log lines
};

// What happens to the source mid-call; the remap module line that shows it is done, and where
// the other side plays afterwards.
struct Change {
  std::function<void(quillory::test::SoundServer&)> make;
  std::string remap;  // "" where the source follows the output without a module of the server
  std::string output;
  bool you_goes_on = true;  // whether the microphone still records after the change
};

// The line of `pactl list short modules` of our remap whose arguments hold `arguments`; "" when none.
std::string remap_line(const std::string& arguments, const std::string& other_than = "") {
  std::istringstream modules(output_of("pactl list short modules"));
  for (std::string line; std::getline(modules, line);)
    if (line.find("module-remap-source") != std::string::npos && line.find(arguments) != std::string::npos &&
        line != other_than)
      return line;
  return "";
}

Call play_call(quillory::shell::AppHandle& app, quillory::test::SoundServer& sound, const Half& first,
               const Half& second, const Change& change) {
  Call call;
  WebKitWebView* view = quillory::shell::webkit_view(app.web_view("main"));
  if (view == nullptr) return call;
  run_until([&] { return !webkit_web_view_is_loading(view); });
  evaluate(view, "localStorage.setItem('quillory.onboarded', '1');"
                 "localStorage.setItem('Quillory.sttProvider', 'local');"
                 "localStorage.setItem('Quillory.llmProvider', 'ollama');"
                 "return '';");
  webkit_web_view_reload(view);
  run_until([&] { return !webkit_web_view_is_loading(view); });
  // The page's log lines and device changes, to tell in a failure what the Them channel did.
  evaluate(view, "window.seenLog = []; const log = console.log.bind(console);"
                 "console.log = (...items) => { window.seenLog.push(items.join(' ')); log(...items); };"
                 "navigator.mediaDevices.addEventListener('devicechange', () => window.seenLog.push('devicechange'));"
                 "return '';");
  call.recording = evaluate(view, std::string(kHelpers) +
                                      "const start = await until(() => [...document.querySelectorAll('button')]"
                                      "  .find((b) => b.textContent.trim() === 'Start Call'), 10000);"
                                      "start.click();"
                                      "return await until(() => status().startsWith('Recording') && status(), 15000);");
  play_half(sound, first, "speakers");
  call.before = rows_once(view, 1, 1);

  const std::string before = remap_line("source_name=quillory_system_audio");
  change.make(sound);
  for (int tries = 0; tries < 50 && call.remade.empty() && !change.remap.empty(); ++tries) {
    run_until([] { return false; }, 200ms);
    call.remade = remap_line(change.remap, before);
  }
  // The page hears of the change within about a second; the other side speaks a little later.
  run_until([] { return false; }, 2000ms);

  play_half(sound, second, change.output);
  call.after = rows_once(view, change.you_goes_on ? 2 : 1, 2);
  call.log = evaluate(view, "return window.seenLog.join('\\n');");
  evaluate(view, "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'End & Summarize')"
                 "  ?.click(); return '';");
  return call;
}

// The texts of `speaker` among the rows after the first `skip` (a sentence may come in two segments).
std::vector<std::string> texts_of(const json& rows, const std::string& speaker, std::size_t skip = 0) {
  std::vector<std::string> texts;
  if (!rows.is_array()) return texts;
  for (std::size_t i = skip; i < rows.size(); ++i)
    if (rows[i].at(0) == speaker) texts.push_back(rows[i].at(1).get<std::string>());
  return texts;
}

// Some entries, each of them `voice`.
bool only(const std::vector<std::string>& texts, const char* voice) {
  return !texts.empty() && std::all_of(texts.begin(), texts.end(), [&](const std::string& text) { return text == voice; });
}

class CallThroughAChange : public testing::Test {
 protected:
  virtual quillory::test::SoundServer::Kind kind() const = 0;

  void SetUp() override {
    auto started = quillory::test::SoundServer::start(kind());
    ASSERT_TRUE(started.has_value()) << started.error();
    sound = std::move(*started);
    first = make_half(sound->folder(), "first-", "Thanks for joining the call today.",
                      "Happy to be here, the team is excited.");
    second = make_half(sound->folder(), "second-", "What budget do you have for the platform?",
                       "We set aside about forty thousand dollars.");
    ASSERT_TRUE(first && second) << "espeak-ng or sox failed";
    setenv("WHISPER_CPP_PATH", QUILLORY_VOICE_PITCH_WHISPER, 1);
    setenv("WHISPER_MODEL_PATH", "/nonexistent/model.bin", 1);
  }

  // The call with `change` between its halves, its first half heard as it was spoken.
  std::optional<Call> call_through(const Change& change) {
    std::optional<Call> played;
    const auto ran = quillory::test::run_shell(
        [&](quillory::shell::AppHandle& app) { played = play_call(app, *sound, *first, *second, change); },
        quillory::test::application_commands({"transcribe_local", "system_audio_source"}));
    EXPECT_TRUE(ran.has_value()) << ran.error();
    if (!played) return played;
    EXPECT_EQ(played->recording, "Recording — You + Them");
    EXPECT_TRUE(only(texts_of(played->before, "You"), kLow)) << played->before;
    EXPECT_TRUE(only(texts_of(played->before, "Them"), kHigh)) << played->before;
    return played;
  }

  // Every entry after the change is of its speaker's voice.
  void expect_them_stays_the_other_side(const Change& change) {
    const std::optional<Call> played = call_through(change);
    ASSERT_TRUE(played.has_value());
    if (!change.remap.empty()) {
      EXPECT_NE(played->remade, "") << output_of("pactl list short modules");
    }
    const std::size_t heard_before = played->before.size();
    EXPECT_TRUE(only(texts_of(played->after, "You", heard_before), kLow)) << played->after << "\n" << played->log;
    EXPECT_TRUE(only(texts_of(played->after, "Them", heard_before), kHigh)) << played->after << "\n" << played->log;
  }

  // The only microphone unplugged between the halves.
  void expect_you_stops_when_the_microphone_is_unplugged() {
    const std::optional<Call> played = call_through({[](quillory::test::SoundServer& sound) {
                                                       const auto line = remap_line("source_name=test_microphone");
                                                       sound.pactl({"unload-module", line.substr(0, line.find('\t'))});
                                                     },
                                                     "", "speakers", false});
    ASSERT_TRUE(played.has_value());
    const std::size_t heard_before = played->before.size();
    EXPECT_EQ(texts_of(played->after, "You", heard_before), std::vector<std::string>{}) << played->after;
    EXPECT_TRUE(only(texts_of(played->after, "Them", heard_before), kHigh)) << played->after << "\n" << played->log;
    EXPECT_NE(played->log.find("You channel off"), std::string::npos) << played->log;
  }

  std::unique_ptr<quillory::test::SoundServer> sound;
  std::optional<Half> first;
  std::optional<Half> second;
};

class DesktopCallOnPulseAudio : public CallThroughAChange {
  quillory::test::SoundServer::Kind kind() const override { return quillory::test::SoundServer::Kind::pulseaudio; }
};

class DesktopCallOnPipeWire : public CallThroughAChange {
  quillory::test::SoundServer::Kind kind() const override { return quillory::test::SoundServer::Kind::pipewire; }
};

TEST_F(DesktopCallOnPulseAudio, TheOtherSideStaysThemWhenTheDefaultOutputChanges) {
  expect_them_stays_the_other_side({[](quillory::test::SoundServer& sound) {
                                      sound.pactl({"load-module", "module-null-sink", "sink_name=headset"});
                                      sound.pactl({"set-default-sink", "headset"});
                                    },
                                    "master=\"headset.monitor\" source_name=quillory_system_audio", "headset"});
}

TEST_F(DesktopCallOnPulseAudio, ThePageOpensTheSourceMadeAnewWhenItsSourceIsUnloaded) {
  expect_them_stays_the_other_side({[](quillory::test::SoundServer& sound) {
                                      const std::string line = remap_line("source_name=quillory_system_audio");
                                      sound.pactl({"unload-module", line.substr(0, line.find('\t'))});
                                    },
                                    "source_name=quillory_system_audio", "speakers"});
}

// With the only microphone gone, the server makes "System audio" the default input and carries the
// microphone's recording onto it: "You" stops and says so, and never hears the other side.
TEST_F(DesktopCallOnPulseAudio, YouStopsAndSaysWhyWhenTheMicrophoneIsUnplugged) {
  expect_you_stops_when_the_microphone_is_unplugged();
}

TEST_F(DesktopCallOnPipeWire, YouStopsAndSaysWhyWhenTheMicrophoneIsUnplugged) {
  expect_you_stops_when_the_microphone_is_unplugged();
}

TEST_F(DesktopCallOnPipeWire, TheOtherSideStaysThemWhenTheDefaultOutputChanges) {
  expect_them_stays_the_other_side({[](quillory::test::SoundServer& sound) {
                                      sound.pactl({"load-module", "module-null-sink", "sink_name=headset"});
                                      sound.pactl({"set-default-sink", "headset"});
                                    },
                                    "", "headset"});
}

}  // namespace
