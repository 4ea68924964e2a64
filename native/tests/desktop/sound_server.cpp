// Starts and stops the private sound server of a desktop test.
#include "sound_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

namespace quillory::test {

namespace {

using namespace std::chrono_literals;

bool wait_until(const auto& ready, std::chrono::milliseconds limit) {
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

// The last lines of each daemon's and pactl's log: the folder goes with the server, so a failed
// start says what they said.
std::string log_tails(const std::filesystem::path& folder) {
  std::string tails;
  for (const char* name : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log", "pulseaudio.log", "pactl.log"}) {
    std::ifstream in(folder / name);
    if (!in) continue;
    std::deque<std::string> last;
    for (std::string line; std::getline(in, line);) {
      last.push_back(line);
      if (last.size() > 12) last.pop_front();
    }
    tails += std::string("\n--- ") + name + " (last lines)\n";
    for (const auto& line : last) tails += line + "\n";
  }
  return tails;
}

// Ends a process politely, then firmly.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 2000ms);
  if (ended) return;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

}  // namespace

pid_t SoundServer::spawn(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string log_path = (folder_ / log).string();
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

int SoundServer::wait(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SoundServer::finished(pid_t player) {
  int status = 0;
  return player <= 0 || waitpid(player, &status, WNOHANG) != 0;
}

int SoundServer::pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return wait(spawn(argv, "pactl.log"));
}

pid_t SoundServer::play(const std::filesystem::path& wav, const std::string& sink) {
  // Two seconds written ahead into the server's buffer: a player kept from the CPU on a busy machine
  // then leaves no silence inside the speech. One that hands over each period as it plays (pw-play)
  // did, and a pause longer than a segment's silence cut one sentence in two.
  return spawn({"paplay", "--device=" + sink, "--latency-msec=2000", wav.string()}, "players.log");
}

std::expected<std::unique_ptr<SoundServer>, std::string> SoundServer::start(Kind kind) {
  char pattern[] = "/tmp/quillory-sound-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return std::unexpected("no folder for the sound server");
  std::unique_ptr<SoundServer> server(new SoundServer(pattern, kind));
  setenv("XDG_RUNTIME_DIR", pattern, 1);
  unsetenv("PULSE_SERVER");
  unsetenv("PIPEWIRE_REMOTE");

  if (kind == Kind::pulseaudio) {
    // PulseAudio keeps its cookie and state under HOME: the private folder keeps them apart too.
    // It also claims one name on the session bus and refuses to run when another daemon has it, so
    // the daemons of tests running side by side get no bus (they need none).
    setenv("HOME", pattern, 1);
    const std::string no_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (server->folder_ / "no-bus").string();
    // A desktop's PulseAudio restores each stream's saved source, as the default set-up's
    // module-stream-restore does; the private one keeps that route database under HOME too.
    server->daemons_.push_back(server->spawn({"env", no_bus, "pulseaudio", "--daemonize=no", "-n",
                                              "--exit-idle-time=-1", "--load=module-native-protocol-unix",
                                              "--load=module-stream-restore"},
                                             "pulseaudio.log"));
  } else {
    // WirePlumber keeps the chosen defaults and each stream's route under XDG_STATE_HOME: in a shared
    // one, what one run (or a test running beside it) chose would carry into the next.
    setenv("XDG_STATE_HOME", (server->folder_ / "state").c_str(), 1);
    server->daemons_.push_back(server->spawn({"pipewire"}, "pipewire.log"));
    const auto socket = server->folder_ / "pipewire-0";
    if (!wait_until([&] { return std::filesystem::exists(socket); }, 5000ms))
      return std::unexpected("pipewire did not start" + log_tails(server->folder_));
    server->daemons_.push_back(server->spawn({"wireplumber"}, "wireplumber.log"));
    server->daemons_.push_back(server->spawn({"pipewire-pulse"}, "pipewire-pulse.log"));
  }
  // Three daemons starting on two cores beside other heavy jobs took longer than 10 s.
  if (!wait_until([&] { return server->pactl({"info"}) == 0; }, 30000ms))
    return std::unexpected("the sound server did not answer within 30 s" + log_tails(server->folder_));

  const std::vector<std::vector<std::string>> devices = {
      {"load-module", "module-null-sink", "sink_name=speakers", "sink_properties=device.description=Speakers"},
      {"load-module", "module-null-sink", "sink_name=microphone_feed",
       "sink_properties=device.description=Microphone_feed"},
      {"load-module", "module-remap-source", "master=microphone_feed.monitor", "source_name=test_microphone",
       "source_properties=device.description=Test_microphone"},
      {"set-default-sink", "speakers"},
      {"set-default-source", "test_microphone"}};
  for (const auto& command : devices)
    if (server->pactl(command) != 0) return std::unexpected("pactl " + command[0] + " " + command[1] + " failed");
  return server;
}

std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  for (size_t got; pipe && (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, got);
  return text;
}

SoundServer::~SoundServer() {
  for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it)
    if (*it > 0) stop(*it);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace quillory::test
