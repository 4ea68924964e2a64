// Benchmark of the "Them" channel from the shell's System audio source against the microphone
// channel, in the real shell under Xvfb with a private PipeWire: the delay from a tone being played
// to its samples reaching the page, and the processor time per second of audio with one channel
// open (this process with the source's module, its web processes and the sound server's daemons).
// Prints ratios against the microphone path measured in the same run; asserts nothing about them.
//
//   cmake --build native/build --target quillory_system_audio_bench
//   xvfb-run -a dbus-run-session native/build/quillory_system_audio_bench
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
using nlohmann::json;
using quillory::test::evaluate;
using quillory::test::run_until;

namespace {

// Number of tone rounds whose onset delays are gathered; the printed delays are medians over the
// rounds in which both channels heard the tone.
constexpr int kRounds = 5;
// Length the speech file is trimmed to, and the divisor that turns the processor seconds spent
// during playback into seconds per second of audio.
constexpr int kSpeechSeconds = 10;

// Wall-clock milliseconds since the epoch, so the value passed to the page as `armed` can be
// compared with the page's own Date.now(); a steady clock would not share that origin.
double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Processor seconds used so far by `pid` and every process below it.
double family_cpu_seconds(pid_t pid) {
  // Walks the process tree breadth-first: the vector grows as each process's children are
  // appended, and the loop runs until no new pid is added.
  double total = 0;
  std::vector<pid_t> family = {pid};
  for (std::size_t i = 0; i < family.size(); ++i) {
    std::ifstream stat("/proc/" + std::to_string(family[i]) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in /proc/<pid>/stat is in parentheses and may itself hold spaces or ')', so
    // fields are counted from after the last ')'. A process that has already gone yields an empty
    // line and adds nothing.
    const auto close = line.rfind(')');
    if (close != std::string::npos) {
      // Skipping ") " puts the stream at field 3, hence n starting at 3.
      std::istringstream fields(line.substr(close + 2));
      std::string field;
      for (int n = 3; fields >> field; ++n) {
        // Fields 14 and 15 are user and system time in clock ticks; with 100 ticks per second, 250
        // and 50 ticks add 3.0 s.
        if (n == 14 || n == 15) total += std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
        if (n == 15) break;
      }
    }
    // Lists the children of the process's main thread only, read from its task entry.
    std::ifstream children("/proc/" + std::to_string(family[i]) + "/task/" + std::to_string(family[i]) + "/children");
    for (pid_t child; children >> child;) family.push_back(child);
  }
  return total;
}

// The page's side: both channels into analysers of one 16 kHz context; `onsets()` reports when
// each first carried sound after `armed`.
const char* const kSetUp =
    "const raw = {echoCancellation: false, noiseSuppression: false, autoGainControl: false};"
    "const devices = navigator.mediaDevices;"
    "const mic = await devices.getUserMedia({audio: raw});"
    "const label = await window.__QUILLORY_INTERNALS__.invoke('system_audio_source', {});"
    "let system = null;"
    "for (let i = 0; i < 60 && !system; i += 1) {"
    "  const found = (await devices.enumerateDevices()).find((d) => d.kind === 'audioinput' && d.label === label);"
    "  if (found) system = await devices.getUserMedia({audio: {deviceId: {exact: found.deviceId}, ...raw}});"
    "  else await new Promise((resolve) => setTimeout(resolve, 100));"
    "}"
    "if (!system) return 'no system audio';"
    "const ctx = new AudioContext({sampleRate: 16000}); await ctx.resume();"
    "const listen = (stream) => { const a = ctx.createAnalyser(); a.fftSize = 256;"
    "  ctx.createMediaStreamSource(stream).connect(a); return a; };"
    "window.bench = {ctx, mic, system, analysers: {mic: listen(mic), system: listen(system)}};"
    "window.bench.onsets = async (armed) => {"
    "  const seen = {}; const buffer = new Float32Array(256);"
    "  while (Date.now() - armed < 5000 && Object.keys(seen).length < 2) {"
    "    for (const [name, analyser] of Object.entries(window.bench.analysers)) {"
    "      if (seen[name]) continue;"
    "      analyser.getFloatTimeDomainData(buffer);"
    "      if (buffer.some((x) => Math.abs(x) > 0.05)) seen[name] = Date.now() - armed;"
    "    }"
    "    await new Promise((resolve) => setTimeout(resolve, 2));"
    "  }"
    "  return JSON.stringify(seen);"
    "};"
    "return 'ready';";

// What one shell run measured: the set-up script's answer, one parsed onset object per round
// (discarded when the page's answer is not JSON), and processor seconds per second of audio for
// each channel.
struct Figures {
  std::string set_up;
  std::vector<json> onsets;
  double mic_cpu = 0, system_cpu = 0;
};

// Plays the speech on the speakers and on the microphone feed together, so whichever channel is
// open has sound to carry. The cost covers this process's tree plus each daemon's tree; for
// example, 0.8 s used over 10 s of audio gives 0.08.
double cpu_while_playing(quillory::test::SoundServer& sound, const std::vector<pid_t>& daemons,
                         const std::filesystem::path& speech) {
  auto cpu = [&] {
    double total = family_cpu_seconds(getpid());
    for (pid_t daemon : daemons) total += family_cpu_seconds(daemon);
    return total;
  };
  const double before = cpu();
  const pid_t played = sound.play(speech, "speakers");
  const pid_t heard = sound.play(speech, "microphone_feed");
  // After 60 s the wait gives up, and the figure is taken anyway.
  run_until([&] { return sound.finished(played) && sound.finished(heard); }, 60s);
  return (cpu() - before) / kSpeechSeconds;
}

Figures measure(quillory::shell::AppHandle& app, quillory::test::SoundServer& sound) {
  Figures figures;
  WebKitWebView* view = quillory::shell::webkit_view(app.web_view("main"));
  if (view == nullptr) return figures;
  run_until([&] { return !webkit_web_view_is_loading(view); });
  const auto folder = sound.folder();
  // A 0.3 s, 1 kHz tone followed by 0.5 s of silence, so the tone has ended before the round's
  // players finish.
  std::system(("sox -n -r 48000 -c 2 '" + (folder / "tone.wav").string() + "' synth 0.3 sine 1000 pad 0 0.5").c_str());
  // The spoken sentence is repeated three more times, resampled to 48 kHz and cut to
  // kSpeechSeconds.
  std::system(("espeak-ng -w '" + (folder / "speech.wav").string() + "' 'Thanks for joining, the budget is forty "
               "thousand dollars, and we would like to start in March with two teams of five people each.' && "
               "sox '" + (folder / "speech.wav").string() + "' -r 48000 '" + (folder / "speech10.wav").string() +
               "' repeat 3 trim 0 " + std::to_string(kSpeechSeconds)).c_str());
  figures.set_up = evaluate(view, kSetUp);
  if (figures.set_up != "ready") return figures;
  for (int round = 0; round < kRounds; ++round) {
    // Taken before playback starts, so each onset includes the time the players take to begin.
    const double armed = now_ms();
    const pid_t played = sound.play(folder / "tone.wav", "speakers");
    const pid_t heard = sound.play(folder / "tone.wav", "microphone_feed");
    figures.onsets.push_back(json::parse(
        evaluate(view, "return await window.bench.onsets(" + std::to_string(static_cast<long long>(armed)) + ");"),
        nullptr, false));
    // The next round starts only once both players have ended, so one tone is never heard in the
    // next round.
    run_until([&] { return sound.finished(played) && sound.finished(heard); });
  }
  // The daemons are listed once and used for both processor measurements.
  const auto daemons = sound.daemons();
  // Stopping the system tracks leaves only the microphone open for the first cost.
  evaluate(view, "window.bench.system.getTracks().forEach((t) => t.stop()); return '';");
  figures.mic_cpu = cpu_while_playing(sound, daemons, folder / "speech10.wav");
  // Stops the microphone, then reopens the system source and feeds it into a new analyser, so the
  // second cost has only that channel open.
  evaluate(view, "const b = window.bench;"
                 "b.mic.getTracks().forEach((t) => t.stop());"
                 "const raw = {echoCancellation: false, noiseSuppression: false, autoGainControl: false};"
                 "const found = (await navigator.mediaDevices.enumerateDevices()).find((d) => d.label === 'System audio');"
                 "b.system = await navigator.mediaDevices.getUserMedia({audio: {deviceId: {exact: found.deviceId}, ...raw}});"
                 "const a = b.ctx.createAnalyser(); b.ctx.createMediaStreamSource(b.system).connect(a); return '';");
  figures.system_cpu = cpu_while_playing(sound, daemons, folder / "speech10.wav");
  return figures;
}

// No values give 0; an even count takes the upper middle, e.g. {3, 1, 4, 2} sorts to {1, 2, 3, 4}
// and gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(SystemAudioBench, DelayAndCostAgainstTheMicrophone) {
  auto sound = quillory::test::SoundServer::start();
  ASSERT_TRUE(sound.has_value()) << sound.error();
  std::optional<Figures> figures;
  const auto ran = quillory::test::run_shell(
      [&](quillory::shell::AppHandle& app) { figures = measure(app, **sound); },
      quillory::test::application_commands({"system_audio_source"}));
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_TRUE(figures.has_value());
  ASSERT_EQ(figures->set_up, "ready");
  std::vector<double> mic, system;
  for (const json& onset : figures->onsets) {
    // A round is kept only when both channels saw the tone, so the two vectors stay paired round
    // by round.
    if (!onset.is_object() || !onset.contains("mic") || !onset.contains("system")) continue;
    mic.push_back(onset["mic"].get<double>());
    system.push_back(onset["system"].get<double>());
  }
  // The divisor is floored at 1 ms so a zero microphone median cannot divide by zero.
  std::printf("tone from playing to the page, median of %zu: system audio %.0f ms, microphone %.0f ms, ratio %.2f\n",
              mic.size(), median(system), median(mic), median(system) / std::max(1.0, median(mic)));
  // The same guard for processor time, floored at a microsecond.
  std::printf("processor time per second of audio: system audio %.4f s, microphone %.4f s, ratio %.2f\n",
              figures->system_cpu, figures->mic_cpu, figures->system_cpu / std::max(1e-6, figures->mic_cpu));
}

}  // namespace
