// A private PipeWire sound server (pipewire, wireplumber, pipewire-pulse) for one desktop test, in
// its own runtime folder so that parallel test runs never share a server, with test devices: a
// silent default output "speakers" and a default microphone fed from the sink "microphone_feed".
//
//   auto sound = quillory::test::SoundServer::start();
//   ASSERT_TRUE(sound.has_value()) << sound.error();
//   const pid_t them = (*sound)->play(them_wav, "speakers");   // what the computer plays
//   (*sound)->play(you_wav, "microphone_feed");                 // what the microphone hears
//   run_until([&] { return (*sound)->finished(them); });   // the main loop keeps turning
//
// start(SoundServer::Kind::pulseaudio) starts a plain PulseAudio daemon with the same devices instead.
//
// start() points XDG_RUNTIME_DIR of this process at the server before the shell starts, so the
// shell, its web processes and the players all reach it. The server stops with the object.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillory::test {

class SoundServer {
 public:
  enum class Kind { pipewire, pulseaudio };
  static std::expected<std::unique_ptr<SoundServer>, std::string> start(Kind kind = Kind::pipewire);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts playing a WAV file into the sink `sink`; the player's process id.
  pid_t play(const std::filesystem::path& wav, const std::string& sink);
  // True once a process from play() has ended (or could not start); never blocks.
  bool finished(pid_t player);

  // Runs pactl against the server; its exit status.
  int pactl(const std::vector<std::string>& args);

  const std::filesystem::path& folder() const { return folder_; }
  // The server's processes (pipewire, wireplumber, pipewire-pulse; or pulseaudio), for measuring what they use.
  const std::vector<pid_t>& daemons() const { return daemons_; }

 private:
  SoundServer(std::filesystem::path folder, Kind kind) : folder_(std::move(folder)), kind_(kind) {}
  pid_t spawn(const std::vector<std::string>& argv, const std::string& log);
  static int wait(pid_t child);

  std::filesystem::path folder_;
  Kind kind_;
  std::vector<pid_t> daemons_;
};

// What a shell command line writes to its standard output (pactl's listings, for one).
std::string output_of(const std::string& command);

}  // namespace quillory::test
