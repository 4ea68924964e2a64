// The "System audio" source on a plain PulseAudio server: made on the default output's monitor,
// once, moved with the default output under the same name and with the streams recording it,
// unloaded at exit (or left to the next start when the server hangs) and replaced when a killed run
// left it; a recording moved off it to another input is ended, and so is one of the program's own
// carried onto it from the microphone. And on a PipeWire server that does
// not answer: an error, not a source that isn't there.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sound_server.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using quillory::test::SoundServer;
using quillory::test::output_of;

// The masters of every remap module that makes our source, as the server lists them.
std::vector<std::string> system_audio_masters() {
  std::vector<std::string> masters;
  std::istringstream modules(output_of("pactl list short modules"));
  for (std::string line; std::getline(modules, line);) {
    if (line.find("module-remap-source") == std::string::npos) continue;
    if (line.find("source_name=quillory_system_audio") == std::string::npos) continue;
    // The module's arguments quote the master; these test names hold no blank or quote.
    const auto start = line.find("master=\"") + 8;
    masters.push_back(line.substr(start, line.find('"', start) - start));
  }
  return masters;
}

bool eventually(const auto& ready, std::chrono::milliseconds limit = 5000ms) {
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

// Each line of `pactl list short <what>`, split into its fields.
std::vector<std::vector<std::string>> short_list(const std::string& what) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(output_of("pactl list short " + what));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// The sources named after ours, with or without a suffix the server added.
std::vector<std::string> our_sources() {
  std::vector<std::string> names;
  for (const auto& row : short_list("sources"))
    if (row.size() > 1 && row[1].starts_with("quillory_system_audio")) names.push_back(row[1]);
  return names;
}

// The sources that clients' recording streams take their sound from (modules' own streams left out).
std::vector<std::string> recorded_sources() {
  std::vector<std::string> names;
  const auto sources = short_list("sources");
  for (const auto& output : short_list("source-outputs")) {
    if (output.size() < 4 || output[3] != "protocol-native.c") continue;
    for (const auto& source : sources)
      if (source.size() > 1 && source[0] == output[1]) names.push_back(source[1]);
  }
  return names;
}

// A recording client of the source, as a page's stream is; ends with the object.
class Recorder {
 public:
  explicit Recorder(const std::string& source) {
    const std::string line = "exec parec --device=" + source + " >/dev/null";
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()), nullptr};
    if (posix_spawnp(&pid_, "sh", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Recorder() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The probe program: asks for the source at start and for each line written to it.
class Probe {
 public:
  Probe() {
    int in[2], out[2];
    // Close-on-exec: other programs the test starts must not hold the probe's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, in[1]);
    posix_spawn_file_actions_addclose(&files, out[0]);
    char* argv[] = {const_cast<char*>(QUILLORY_SYSTEM_AUDIO_PROBE), nullptr};
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Probe() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    close(to_);
    close(from_);
  }

  // The next answer, or "" when none comes within a few seconds.
  std::string answer() {
    std::string line;
    for (char c; line.empty() || line.back() != '\n';) {
      pollfd ready{from_, POLLIN, 0};
      if (poll(&ready, 1, 8000) != 1 || read(from_, &c, 1) != 1) return line;
      line += c;
    }
    line.pop_back();
    return line;
  }
  void ask_again() { (void)!write(to_, "\n", 1); }
  // Starts a recording of `source` under the program, as a page's microphone runs under the shell.
  std::string record(const std::string& source) {
    const std::string line = "record " + source + "\n";
    (void)!write(to_, line.data(), line.size());
    return answer();
  }
  // Ends its input: the program leaves its main loop and exits; its exit status.
  int exit() {
    close(std::exchange(to_, -1));
    int status = 0;
    waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Like exit(), but gives up after `limit`: false when the program still runs.
  bool exit_within(std::chrono::milliseconds limit) {
    close(std::exchange(to_, -1));
    return eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_ && (pid_ = -1, true); }, limit);
  }
  void kill_hard() {
    kill(pid_, SIGKILL);
    waitpid(std::exchange(pid_, -1), nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

class SystemAudioOnPulseAudio : public testing::Test {
 protected:
  void SetUp() override {
    auto started = SoundServer::start(SoundServer::Kind::pulseaudio);
    ASSERT_TRUE(started.has_value()) << started.error();
    sound = std::move(*started);
  }
  std::unique_ptr<SoundServer> sound;
};

TEST_F(SystemAudioOnPulseAudio, OneSourceOnTheDefaultOutputsMonitorGoneAtExit) {
  Probe probe;
  ASSERT_EQ(probe.answer(), "System audio");
  EXPECT_EQ(system_audio_masters(), std::vector<std::string>{"speakers.monitor"});
  const std::string sources = output_of("pactl list sources");
  const auto ours = sources.find("Name: quillory_system_audio");
  ASSERT_NE(ours, std::string::npos) << sources;
  const std::string block = sources.substr(ours, sources.find("\nSource #", ours) - ours);
  EXPECT_NE(block.find("device.description = \"System audio\""), std::string::npos) << block;

  probe.ask_again();
  EXPECT_EQ(probe.answer(), "System audio");
  EXPECT_EQ(system_audio_masters().size(), 1u);

  EXPECT_EQ(probe.exit(), 0);
  EXPECT_TRUE(system_audio_masters().empty());
}

TEST_F(SystemAudioOnPulseAudio, OneLeftByAKilledRunIsReplaced) {
  Probe killed;
  ASSERT_EQ(killed.answer(), "System audio");
  killed.kill_hard();
  ASSERT_EQ(system_audio_masters().size(), 1u) << "a killed run leaves its module on the server";

  Probe next;
  ASSERT_EQ(next.answer(), "System audio");
  EXPECT_EQ(system_audio_masters(), std::vector<std::string>{"speakers.monitor"});
  EXPECT_NE(output_of("pactl list short sources").find("quillory_system_audio\t"), std::string::npos);
  EXPECT_EQ(output_of("pactl list short sources").find("quillory_system_audio."), std::string::npos)
      << "no renamed second source";
}

TEST_F(SystemAudioOnPulseAudio, FollowsTheDefaultOutputUnderItsNameWithTheStreamsRecordingIt) {
  Probe probe;
  ASSERT_EQ(probe.answer(), "System audio");
  const Recorder page("quillory_system_audio");
  const std::vector<std::string> ours = {"quillory_system_audio"};
  ASSERT_TRUE(eventually([&] { return recorded_sources() == ours; })) << testing::PrintToString(recorded_sources());

  ASSERT_EQ(sound->pactl({"load-module", "module-null-sink", "sink_name=headphones"}), 0);
  ASSERT_EQ(sound->pactl({"set-default-sink", "headphones"}), 0);
  EXPECT_TRUE(eventually([] { return system_audio_masters() == std::vector<std::string>{"headphones.monitor"}; }))
      << testing::PrintToString(system_audio_masters());
  EXPECT_TRUE(eventually([&] { return recorded_sources() == ours; }))
      << "the recording left the source: " << testing::PrintToString(recorded_sources());
  EXPECT_EQ(our_sources(), ours);
  probe.ask_again();
  EXPECT_EQ(probe.answer(), "System audio");
  EXPECT_EQ(probe.exit(), 0);
  EXPECT_TRUE(system_audio_masters().empty());
}

// Ways a recording of our source ends up on another input: the server moves the streams of a source
// that goes to the default source (the microphone), and any client may move a stream.
struct Leaving {
  const char* name;
  void (*make)(SoundServer&);
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }

class ARecordingThatLeavesTheSource : public SystemAudioOnPulseAudio, public testing::WithParamInterface<Leaving> {};

// The index of the one client stream recording `source`, or "".
std::string recording_of(const std::string& source) {
  std::string index;
  for (const auto& row : short_list("sources"))
    if (row.size() > 1 && row[1] == source)
      for (const auto& output : short_list("source-outputs"))
        if (output.size() > 3 && output[1] == row[0] && output[3] == "protocol-native.c") index = output[0];
  return index;
}

TEST_P(ARecordingThatLeavesTheSource, IsEndedRatherThanLeftRecordingTheMicrophone) {
  Probe probe;
  ASSERT_EQ(probe.answer(), "System audio");
  const Recorder page("quillory_system_audio");
  const std::vector<std::string> ours = {"quillory_system_audio"};
  ASSERT_TRUE(eventually([&] { return recorded_sources() == ours; })) << testing::PrintToString(recorded_sources());

  GetParam().make(*sound);
  EXPECT_TRUE(eventually([] { return recorded_sources().empty(); }))
      << "still recorded: " << testing::PrintToString(recorded_sources());
}

INSTANTIATE_TEST_SUITE_P(
    SystemAudioOnPulseAudio, ARecordingThatLeavesTheSource,
    testing::Values(Leaving{"UnloadedFromOutside",
                            [](SoundServer& sound) {
                              const auto line = output_of("pactl list short modules | grep quillory_system_audio");
                              ASSERT_EQ(sound.pactl({"unload-module", line.substr(0, line.find('\t'))}), 0);
                            }},
                    Leaving{"MovedByAnotherClient",
                            [](SoundServer& sound) {
                              const std::string index = recording_of("quillory_system_audio");
                              ASSERT_NE(index, "");
                              ASSERT_EQ(sound.pactl({"move-source-output", index, "test_microphone"}), 0);
                            }}),
    [](const testing::TestParamInfo<Leaving>& info) { return std::string(info.param.name); });

// Ways a microphone's recording ends up on our source, and whose recording it is: the program's own
// (a page's microphone) is ended, another program's is left where its user or the server put it.
struct Arriving {
  const char* name;
  bool ours;
  void (*make)(SoundServer&);
};

void PrintTo(const Arriving& arriving, std::ostream* out) { *out << arriving.name; }

class ARecordingCarriedOntoTheSource : public SystemAudioOnPulseAudio, public testing::WithParamInterface<Arriving> {};

TEST_P(ARecordingCarriedOntoTheSource, IsEndedWhenItIsTheProgramsOwn) {
  Probe probe;
  ASSERT_EQ(probe.answer(), "System audio");
  std::optional<Recorder> other;
  if (GetParam().ours) ASSERT_EQ(probe.record("test_microphone"), "recording");
  else other.emplace("test_microphone");
  const std::vector<std::string> microphone = {"test_microphone"};
  ASSERT_TRUE(eventually([&] { return recorded_sources() == microphone; }))
      << testing::PrintToString(recorded_sources());

  GetParam().make(*sound);
  if (GetParam().ours) {
    EXPECT_TRUE(eventually([] { return recorded_sources().empty(); }))
        << "still recorded: " << testing::PrintToString(recorded_sources());
  } else {
    const std::vector<std::string> ours = {"quillory_system_audio"};
    EXPECT_TRUE(eventually([&] { return recorded_sources() == ours; })) << testing::PrintToString(recorded_sources());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(recorded_sources(), ours);
  }
}

void unplug_the_microphone(SoundServer& sound) {
  // With the only microphone gone, our source is the one input left: the server makes it the
  // default and carries the microphone's recordings onto it.
  const auto line = output_of("pactl list short modules | grep source_name=test_microphone");
  ASSERT_EQ(sound.pactl({"unload-module", line.substr(0, line.find('\t'))}), 0);
}

void move_onto_our_source(SoundServer& sound) {
  const std::string index = recording_of("test_microphone");
  ASSERT_NE(index, "");
  ASSERT_EQ(sound.pactl({"move-source-output", index, "quillory_system_audio"}), 0);
}

INSTANTIATE_TEST_SUITE_P(SystemAudioOnPulseAudio, ARecordingCarriedOntoTheSource,
                         testing::Values(Arriving{"OursWhenTheMicrophoneIsUnplugged", true, unplug_the_microphone},
                                         Arriving{"OursMovedByAnotherClient", true, move_onto_our_source},
                                         Arriving{"AnotherProgramsMovedByItsUser", false, move_onto_our_source}),
                         [](const testing::TestParamInfo<Arriving>& info) { return std::string(info.param.name); });

TEST_F(SystemAudioOnPulseAudio, EveryRemapOfOursAKilledRunLeftIsRemovedWhateverItsSuffix) {
  Probe killed;
  ASSERT_EQ(killed.answer(), "System audio");
  ASSERT_EQ(sound->pactl({"load-module", "module-null-sink", "sink_name=headphones"}), 0);
  ASSERT_EQ(sound->pactl({"set-default-sink", "headphones"}), 0);
  ASSERT_TRUE(eventually([] { return system_audio_masters() == std::vector<std::string>{"headphones.monitor"}; }));
  // A second remap of our name, renamed by the server as one loaded before the old one went is.
  ASSERT_EQ(sound->pactl({"load-module", "module-remap-source", "master=\"speakers.monitor\"",
                          "source_name=quillory_system_audio"}),
            0);
  killed.kill_hard();
  ASSERT_EQ(our_sources(), (std::vector<std::string>{"quillory_system_audio", "quillory_system_audio.2"}));

  Probe next;
  ASSERT_EQ(next.answer(), "System audio");
  EXPECT_EQ(system_audio_masters(), std::vector<std::string>{"headphones.monitor"});
  EXPECT_EQ(our_sources(), std::vector<std::string>{"quillory_system_audio"});
}

TEST_F(SystemAudioOnPulseAudio, AServerThatHangsAtExitIsLeftTheModuleForTheNextStart) {
  Probe probe;
  ASSERT_EQ(probe.answer(), "System audio");
  const pid_t server = sound->daemons().front();
  kill(server, SIGSTOP);
  // libpulse itself gives up on a request after 30 s: well before that is no hang.
  const bool ended = probe.exit_within(20s);
  kill(server, SIGCONT);
  EXPECT_TRUE(ended) << "the program waited for the hung sound server at exit";

  Probe next;
  ASSERT_EQ(next.answer(), "System audio");
  EXPECT_EQ(system_audio_masters(), std::vector<std::string>{"speakers.monitor"});
  EXPECT_EQ(next.exit(), 0);
  EXPECT_TRUE(system_audio_masters().empty());
}

TEST(SystemAudioOnPipeWire, AStoppedServerGivesAnErrorAndOnceItRunsOneSource) {
  auto started = SoundServer::start();
  ASSERT_TRUE(started.has_value()) << started.error();
  const pid_t server = (*started)->daemons().front();
  kill(server, SIGSTOP);
  Probe probe;
  const std::string stopped = probe.answer();
  kill(server, SIGCONT);
  EXPECT_TRUE(stopped.starts_with("error: ")) << stopped;

  probe.ask_again();
  EXPECT_EQ(probe.answer(), "System audio");
  EXPECT_EQ(our_sources(), std::vector<std::string>{"quillory_system_audio"});
}

}  // namespace
