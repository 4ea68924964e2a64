// The sound lost at Start Call in the desktop app (the real shell on the packed pages, under Xvfb
// with a private PipeWire), against a bare WebKitGTK window on the same microphone started the same
// way: median and worst of the starts, in milliseconds. Prints the figures; asserts nothing about them.
//
//   native/bench/call_start/run.sh native/build [starts]       # 10 by default
//
// Every start is a fresh start: a new process with a new home and a sound server of its own, the
// shell (or the bare window) opened on it, then the press. At the press the microphone begins a tone
// of kSoundMs and then stays silent; what the page keeps of that tone is counted in loud 10 ms
// windows, and what it does not keep is lost. For the app that is its first "You" segment (the other
// side is silent, so it makes none); for the bare page, whose context runs with its worklet module
// loaded before the press and which opens the microphone at the press and connects it the moment it
// arrives, the worklet's first second. Opening the microphone itself loses some in any page: the
// bare page shows how much.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/gtk/web_view.hpp"
#include "sound_server.hpp"
#include "web_view_driver.hpp"

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using quillory::test::evaluate;
using quillory::test::run_for;
using quillory::test::run_until;

namespace {

constexpr int kSoundMs = 250;
constexpr int kWindowMs = 10;
constexpr int kWindowSamples = 160;  // 10 ms at 16 kHz
constexpr double kLoudRms = 0.05;
constexpr int kFeedRate = 48000;

// What a start is handed by the run through its environment.
constexpr const char* kToneVariable = "CALL_START_BENCH_TONE";
constexpr const char* kSegmentsVariable = "CALL_START_BENCH_SEGMENTS";

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many 10 ms windows of 16 kHz samples (full scale 1) are loud.
int loud_windows(const std::vector<float>& samples) {
  int loud = 0;
  for (std::size_t start = 0; start + kWindowSamples <= samples.size(); start += kWindowSamples) {
    double sum = 0;
    for (std::size_t i = start; i < start + kWindowSamples; ++i) sum += samples[i] * samples[i];
    if (std::sqrt(sum / kWindowSamples) > kLoudRms) ++loud;
  }
  return loud;
}

std::string lost_ms(const std::vector<float>& kept) {
  return std::to_string(std::max(0, kSoundMs - loud_windows(kept) * kWindowMs));
}

// The samples of a segment as the pages encode it: 16-bit mono PCM behind a 44-byte header.
std::optional<std::vector<float>> segment_samples(const std::string& wav) {
  if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(36, 4, "data") != 0) return std::nullopt;
  std::vector<float> samples;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    const auto low = static_cast<unsigned char>(wav[at]);
    const auto high = static_cast<unsigned char>(wav[at + 1]);
    samples.push_back(static_cast<std::int16_t>(low | high << 8) / 32768.0f);
  }
  return samples;
}

// A player connected to the microphone's feed ahead of the press, silent until it is written to:
// the tone then sounds a period or two after the write, with no player to start first.
class Feed {
 public:
  Feed() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[0], STDIN_FILENO);
    const std::string rate = "--rate=" + std::to_string(kFeedRate);
    const char* argv[] = {"pacat", "--playback", "--raw", "--device=microphone_feed", "--format=s16le",
                          rate.c_str(), "--channels=1", "--latency-msec=10", nullptr};
    if (posix_spawnp(&player_, "pacat", &files, nullptr, const_cast<char**>(argv), environ) != 0) player_ = -1;
    posix_spawn_file_actions_destroy(&files);
    close(ends[0]);
    write_end_ = ends[1];
  }
  ~Feed() {
    if (write_end_ >= 0) close(write_end_);
    if (player_ <= 0) return;
    kill(player_, SIGTERM);
    waitpid(player_, nullptr, 0);
  }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  bool ready() const { return player_ > 0 && write_end_ >= 0; }
  bool sound(const std::string& pcm) const {
    return write(write_end_, pcm.data(), pcm.size()) == static_cast<ssize_t>(pcm.size());
  }

 private:
  pid_t player_ = -1;
  int write_end_ = -1;
};

// The first segment the whisper stand-in was handed, once there is one.
std::optional<fs::path> first_segment(const fs::path& folder) {
  std::optional<fs::path> first;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.path().extension() == ".wav" && (!first || entry.path() < *first)) first = entry.path();
  return first;
}

const char* const kHelpers =
    "const until = async (find, ms) => {"
    "  for (let waited = 0; waited < ms; waited += 50) {"
    "    const found = find(); if (found) return found;"
    "    await new Promise((resolve) => setTimeout(resolve, 50));"
    "  }"
    "  return find();"
    "};"
    "const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);";

// The app: past onboarding, local transcription, the main page idle a second as a user would leave
// it, then the press with the tone; the lost time once the first segment is transcribed.
std::string app_start(quillory::shell::AppHandle& app, const Feed& feed, const std::string& tone) {
  WebKitWebView* view = quillory::shell::webkit_view(app.web_view("main"));
  if (view == nullptr) return "no main window";
  run_until([&] { return !webkit_web_view_is_loading(view); });
  evaluate(view, "localStorage.setItem('quillory.onboarded', '1');"
                 "localStorage.setItem('Quillory.sttProvider', 'local');"
                 "localStorage.setItem('Quillory.llmProvider', 'ollama');"
                 "return '';");
  webkit_web_view_reload(view);
  run_until([&] { return !webkit_web_view_is_loading(view); });
  const std::string shown = evaluate(
      view, std::string(kHelpers) + "return (await until(() => button('Start Call'), 120000)) ? 'shown' : 'no Start Call';");
  if (shown != "shown") return shown;
  run_for(1000ms);
  if (!feed.sound(tone)) return "the tone could not be played";
  evaluate(view, std::string(kHelpers) + "button('Start Call').click(); return '';");
  const fs::path segments = std::getenv(kSegmentsVariable);
  std::optional<fs::path> segment;
  run_until([&] { return (segment = first_segment(segments)).has_value(); }, 30s);
  if (!segment) {
    // A segment of silence is dropped: a call that records but never sends one lost the whole tone.
    const std::string status =
        evaluate(view, "return document.querySelector('.statusbar .status-text')?.textContent ?? '';");
    if (status.starts_with("Recording")) return std::to_string(kSoundMs);
    return "no segment within 30 s, the status reading \"" + status + "\"";
  }
  const auto samples = segment_samples(read_bytes(*segment));
  if (!samples) return "the segment is not the pages' WAV";
  return lost_ms(*samples);
}

// The bare page's side: its context running and its worklet module loaded before the press; at the
// press it opens the microphone on the pages' constraints and connects it to the worklet at once.
const char* const kBarePrepare =
    "window.bare = {ctx: new AudioContext({sampleRate: 16000}), step: 'loading the worklet module'};"
    "await window.bare.ctx.audioWorklet.addModule('/pcm-worklet.js');"
    // The context runs once the engine gets its output going, a second or more on a busy machine;
    // the press waits for that (up to 10 s), so that the bare page is the least a page can lose.
    "window.bare.ctx.resume().catch(() => undefined);"
    "window.bare.step = 'waiting for the context to run';"
    "for (let waited = 0; waited < 10000 && window.bare.ctx.state !== 'running'; waited += 50)"
    "  await new Promise((resolve) => setTimeout(resolve, 50));"
    "return 'ready';";
const char* const kBarePress =
    "const ctx = window.bare.ctx;"
    "window.bare.step = 'opening the microphone';"
    "const stream = await navigator.mediaDevices.getUserMedia({"
    "  audio: {echoCancellation: true, noiseSuppression: true, autoGainControl: true}});"

    "const node = new AudioWorkletNode(ctx, 'pcm-processor');"
    "const zero = ctx.createGain(); zero.gain.value = 0;"
    "ctx.createMediaStreamSource(stream).connect(node); node.connect(zero); zero.connect(ctx.destination);"
    "const samples = [];"
    "window.bare.step = 'waiting for the worklet';"
    "await new Promise((resolve) => { node.port.onmessage = (message) => {"
    "  window.bare.step = 'kept ' + samples.length + ' samples';"
    "  for (const x of message.data) samples.push(Math.round(x * 32767));"
    "  if (samples.length >= 16000) resolve(); }; });"
    "stream.getTracks().forEach((track) => track.stop());"
    "return JSON.stringify(samples);";

// bare://localhost/ answers the worklet with the built pages' own file, and anything else with an empty page.
void on_bare_request(WebKitURISchemeRequest* request, gpointer) {
  const bool worklet = std::strcmp(webkit_uri_scheme_request_get_path(request), "/pcm-worklet.js") == 0;
  const std::string body = worklet ? read_bytes(fs::path(QUILLORY_DIST_DIR) / "pcm-worklet.js")
                                   : "<!doctype html><title>bare worklet</title>";
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()),
                                                             static_cast<gssize>(body.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   worklet ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

gboolean allow_microphone(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
      !webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
    return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

// The bare page in the smallest window that can hold it.
std::string bare_start(const Feed& feed, const std::string& tone) {
  gtk_init(nullptr, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 740);
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  gtk_container_add(GTK_CONTAINER(window), widget);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_context_register_uri_scheme(context, "bare", on_bare_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  g_signal_connect(view, "permission-request", G_CALLBACK(allow_microphone), nullptr);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  run_until([&] { return !webkit_web_view_is_loading(view); });
  // A step that does not finish says which it was.
  const auto stuck = [&](const std::string& answer) {
    if (answer != "script did not finish") return answer;
    return "the bare page hung " + evaluate(view, "return window.bare?.step ?? 'before its script';", 10s);
  };
  std::string result = stuck(evaluate(view, kBarePrepare, 60s));
  if (result == "ready") {
    run_for(1000ms);
    if (!feed.sound(tone)) {
      result = "the tone could not be played";
    } else {
      const std::string answer = stuck(evaluate(view, kBarePress, 60s));
      const json samples = json::parse(answer, nullptr, false);
      if (samples.is_array()) {
        std::vector<float> kept;
        for (const json& sample : samples) kept.push_back(sample.get<float>() / 32768.0f);
        result = lost_ms(kept);
      } else {
        result = answer;
      }
    }
  }
  gtk_widget_destroy(window);
  g_object_unref(settings);
  return result;
}

std::string tone() { return read_bytes(std::getenv(kToneVariable)); }

// Each start has a sound server of its own: the run waits for every process a start leaves, and
// would wait for good on a server of its own.
const bool registered_app = quillory::test::register_stage("app", [] {
  const auto sound = quillory::test::SoundServer::start();
  if (!sound) return "no sound server: " + sound.error();
  const Feed feed;
  if (!feed.ready()) return std::string("pacat did not start");
  std::string lost = "the shell did not run the start";
  const auto ran = quillory::test::run_shell(
      [&](quillory::shell::AppHandle& app) { lost = app_start(app, feed, tone()); },
      quillory::test::application_commands({"transcribe_local", "system_audio_source"}));
  if (!ran) return "the shell failed: " + ran.error();
  return lost;
});

const bool registered_bare = quillory::test::register_stage("bare", [] {
  const auto sound = quillory::test::SoundServer::start();
  if (!sound) return "no sound server: " + sound.error();
  const Feed feed;
  if (!feed.ready()) return std::string("pacat did not start");
  return bare_start(feed, tone());
});

// A whisper.cpp stand-in that keeps each segment it is handed in the start's folder.
const char* const kKeepingWhisper =
    "#!/bin/sh\n"
    "while [ $# -gt 0 ]; do\n"
    "  case \"$1\" in -f) audio=\"$2\"; shift ;; -of) out=\"$2\"; shift ;; esac\n"
    "  shift\n"
    "done\n"
    "kept=\"$CALL_START_BENCH_SEGMENTS/$(date +%s%N)\"\n"
    "cp \"$audio\" \"$kept.part\" && mv \"$kept.part\" \"$kept.wav\"\n"
    "printf 'the tone' > \"$out.txt\"\n";

// Runs one start in a fresh process with a fresh home; the lost milliseconds, or why there are none.
std::variant<int, std::string> one_start(const std::string& stage, const fs::path& home) {
  fs::create_directories(home / "segments");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv(kSegmentsVariable, (home / "segments").c_str(), 1);
  // A sound server slow to answer on a busy machine is the set-up's, not the start's: it is tried again.
  std::string result;
  for (int attempt = 0; attempt < 3 && (attempt == 0 || result.starts_with("no sound server")); ++attempt)
    result = quillory::test::run_stage(stage).result;
  if (!result.empty() && std::all_of(result.begin(), result.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::stoi(result);
  return stage + ": " + (result.empty() ? "the start gave nothing" : result);
}

int median(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string listed(const std::vector<int>& values) {
  std::string text;
  for (int value : values) text += (text.empty() ? "" : ", ") + std::to_string(value);
  return text;
}

std::string ratio(int of, int against) {
  if (against == 0) return of == 0 ? "1.00" : "— (the bare page lost none)";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(of) / against);
  return text;
}

TEST(CallStartBench, SoundLostAtStartCallAgainstABarePage) {
  const fs::path folder = fs::path(std::getenv("HOME")) / "bench";
  fs::create_directories(folder);
  const fs::path tone_file = folder / "tone.raw";
  ASSERT_EQ(std::system(("sox -n -r " + std::to_string(kFeedRate) + " -c 1 -b 16 -e signed-integer -t raw '" +
                         tone_file.string() + "' synth " + std::to_string(kSoundMs / 1000.0) + " sine 440 vol 0.5")
                            .c_str()),
            0);
  const fs::path whisper = folder / "keeping-whisper.sh";
  std::ofstream(whisper) << kKeepingWhisper;
  fs::permissions(whisper, fs::perms::owner_all);
  setenv(kToneVariable, tone_file.c_str(), 1);
  setenv("WHISPER_CPP_PATH", whisper.c_str(), 1);
  setenv("WHISPER_MODEL_PATH", "/nonexistent/model.bin", 1);

  const char* asked = std::getenv("CALL_START_BENCH_STARTS");
  const int starts = asked != nullptr ? std::max(1, std::atoi(asked)) : 10;
  const fs::path homes = fs::path(std::getenv("HOME")) / "starts";
  std::vector<int> bare, app;
  for (int i = 0; i < starts; ++i) {
    for (const char* stage : {"bare", "app"}) {
      const auto lost = one_start(stage, homes / (std::string(stage) + std::to_string(i)));
      ASSERT_TRUE(std::holds_alternative<int>(lost)) << std::get<std::string>(lost);
      (std::string(stage) == "bare" ? bare : app).push_back(std::get<int>(lost));
    }
  }
  std::vector<int> beyond;
  for (int i = 0; i < starts; ++i) beyond.push_back(app[i] - bare[i]);
  std::printf("starts: %d, each in a fresh process with a fresh home\n", starts);
  std::printf("bare page lost: median %d ms, worst %d ms (%s)\n", median(bare),
              *std::max_element(bare.begin(), bare.end()), listed(bare).c_str());
  std::printf("app lost: median %d ms, worst %d ms (%s)\n", median(app), *std::max_element(app.begin(), app.end()),
              listed(app).c_str());
  std::printf("app beyond the bare page: median %d ms, worst %d ms\n", median(beyond),
              *std::max_element(beyond.begin(), beyond.end()));
  std::printf("app against the bare page: median %s×, worst %s×\n", ratio(median(app), median(bare)).c_str(),
              ratio(*std::max_element(app.begin(), app.end()), *std::max_element(bare.begin(), bare.end())).c_str());
}

}  // namespace
