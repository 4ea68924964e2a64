// Benchmark: what transcribe_local adds over running the same whisper.cpp stand-in directly.
//
//   cmake --build native/build --target quillory_commands_bench && native/build/quillory_commands_bench
//
// Both sides run the same #!/bin/sh program on the same audio, alternating, and each line prints
// the ratio of their median times; absolute times on shared machines are noise. The direct run
// finds its audio file already written, so the ratio includes decoding and writing the segment.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "app/commands/transcribe_local.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

// A WAV-sized payload of `seconds` of 16 kHz mono 16-bit audio (its content does not matter here).
std::string audio_of(double seconds) {
  return std::string(44 + static_cast<std::size_t>(seconds * 16000) * 2, 'a');
}

double through_transcribe_local(const std::string& audio_base64) {
  const auto start = Clock::now();
  std::optional<quillory::shell::CommandResult> reply;
  quillory::transcribe_local(audio_base64, "audio/wav", [&](quillory::shell::CommandResult r) { reply = std::move(r); });
  while (!reply) g_main_context_iteration(nullptr, TRUE);
  const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (!reply->has_value()) {
    std::fprintf(stderr, "transcribe_local failed: %s\n", reply->error().c_str());
    std::exit(1);
  }
  return elapsed;
}

// The peer: the program run on an audio file that is already written, waited for in place.
double directly(const std::string& program, const std::string& audio_path) {
  const auto start = Clock::now();
  const std::vector<std::string> arguments = {program, "-m", "model.bin", "-f", audio_path, "-otxt", "-of",
                                              audio_path, "-nt"};
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status;
  waitpid(pid, &status, 0);
  std::remove((audio_path + ".txt").c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quillory-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string program = dir + "/whisper";
  std::ofstream(program) << "#!/bin/sh\ncat \"$4\" > \"$7.txt\"\n";
  chmod(program.c_str(), 0755);
  setenv("WHISPER_CPP_PATH", program.c_str(), 1);
  setenv("WHISPER_MODEL_PATH", "model.bin", 1);
  setenv("TMPDIR", dir.c_str(), 1);

  const auto compare = [&](double seconds, int rounds, const char* setting) {
    const std::string audio = audio_of(seconds);
    const std::string encoded = base64(audio);
    const std::string audio_path = dir + "/direct.wav";
    std::ofstream(audio_path, std::ios::binary) << audio;
    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
      ours.push_back(through_transcribe_local(encoded));
      peer.push_back(directly(program, audio_path));
    }
    std::printf("transcribe_local / direct run of the same program, %4.1f s segment%s: %.2fx (median of %d)\n",
                seconds, setting, median(ours) / median(peer), rounds);
  };
  compare(1.0, 200, "");
  compare(10.0, 200, "");
  // A window process has hundreds of megabytes resident; starting the program must not cost more
  // because of it.
  std::vector<char> resident(512u << 20, 1);
  compare(10.0, 50, ", 512 MiB resident");
  std::filesystem::remove_all(dir);
  return 0;
}
