// The "System audio" source on a plain PulseAudio server: made on the default output's monitor,
// once, moved with the default output, unloaded at exit and replaced when a killed run left it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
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

std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  for (size_t got; pipe && (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, got);
  return text;
}

// The masters of every remap module that makes our source, as the server lists them.
std::vector<std::string> system_audio_masters() {
  std::vector<std::string> masters;
  std::istringstream modules(output_of("pactl list short modules"));
  for (std::string line; std::getline(modules, line);) {
    if (line.find("module-remap-source") == std::string::npos) continue;
    if (line.find("source_name=quillory_system_audio") == std::string::npos) continue;
    const auto start = line.find("master=") + 7;
    masters.push_back(line.substr(start, line.find(' ', start) - start));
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

// The probe program: asks for the source at start and for each line written to it.
class Probe {
 public:
  Probe() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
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
  // Ends its input: the program leaves its main loop and exits; its exit status.
  int exit() {
    close(std::exchange(to_, -1));
    int status = 0;
    waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST_F(SystemAudioOnPulseAudio, FollowsTheDefaultOutput) {
  Probe probe;
  ASSERT_EQ(probe.answer(), "System audio");
  ASSERT_EQ(sound->pactl({"load-module", "module-null-sink", "sink_name=headphones"}), 0);
  ASSERT_EQ(sound->pactl({"set-default-sink", "headphones"}), 0);
  EXPECT_TRUE(eventually([] { return system_audio_masters() == std::vector<std::string>{"headphones.monitor"}; }))
      << testing::PrintToString(system_audio_masters());
  probe.ask_again();
  EXPECT_EQ(probe.answer(), "System audio");
  EXPECT_EQ(probe.exit(), 0);
  EXPECT_TRUE(system_audio_masters().empty());
}

}  // namespace
