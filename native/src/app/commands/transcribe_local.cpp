// The transcribe_local pipeline: configuration, decoding, the private temporary file, the run.
#include "app/commands/transcribe_local.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/commands/base64.hpp"
#include "app/commands/os_error.hpp"
#include "app/commands/run_folder.hpp"
#include "app/commands/utf8.hpp"

namespace quillory {
namespace {

// Loops until every byte is written, because write may take fewer bytes than asked. A call
// interrupted by a signal (EINTR) is retried. A zero return is reported as an error so the loop
// cannot spin without progress.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(os_error_text(errno));
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// A transcript becomes a JSON string value, and an error text passes through unchanged as the
// command's failure.
shell::CommandResult to_command_result(std::expected<std::string, std::string> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return nlohmann::json(std::move(*reply));
}

}  // namespace

// An unset variable and one that is not valid UTF-8 both give nothing, so the caller reports
// either case as "not configured".
std::optional<std::string> read_environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// An empty TMPDIR counts as unset. A relative one is made absolute against the working directory,
// so "tmp" in /home/u gives "/home/u/tmp/"; if getcwd fails it stays relative. The trailing "/"
// lets callers append a file name directly.
std::string system_temp_directory() {
  const char* variable = std::getenv("TMPDIR");
  std::string directory = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  if (directory.front() != '/') {
    if (char* working = getcwd(nullptr, 0)) {
      directory = std::string(working) + "/" + directory;
      std::free(working);
    }
  }
  if (directory.back() != '/') directory += '/';
  return directory;
}

TranscribeLocalSystem real_transcribe_local_system() {
  return {read_environment_text, [] { return std::chrono::system_clock::now(); }, system_temp_directory,
          run_whisper_cli};
}

// A time before 1970 clamps to 0. For example, 1.5 seconds after 1970 under "/tmp/" gives
// "/tmp/quillory_1500000000.wav".
std::string temp_wav_path(const std::string& temp_directory, std::chrono::system_clock::time_point now) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return temp_directory + "quillory_" + std::to_string(nanoseconds < 0 ? 0 : nanoseconds) + ".wav";
}

std::expected<void, std::string> write_private_file(const std::string& path, std::string_view bytes) {
  // No O_TRUNC here: the file is only emptied once it is known to be our own. O_NONBLOCK keeps a
  // FIFO planted at the name from blocking the open.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  // Closes the descriptor before returning the error, so no failure path after the open leaks it.
  const auto fail = [fd](int error_number) {
    close(fd);
    return std::unexpected(os_error_text(error_number));
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return fail(errno);
  // Another user's file, or a second name of one of ours, would give the audio away.
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1) return fail(EACCES);
  // Truncating only here, after the ownership checks, leaves a refused file's contents untouched.
  // The mode given to open applies only when the file is created, so fchmod also sets 0600 on one
  // of ours that already existed.
  if (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) return fail(errno);
  if (auto written = write_all(fd, bytes); !written) {
    close(fd);
    return written;
  }
  // A failing close is reported too, so the audio is not taken as written.
  if (close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

void transcribe_local(std::string audio_base64, std::string mime, shell::CommandReply reply) {
  transcribe_local(std::move(audio_base64), std::move(mime), std::move(reply), real_transcribe_local_system());
}

// `mime` is part of the command's arguments, but the file is written as WAV whatever it says.
void transcribe_local(std::string audio_base64, std::string, shell::CommandReply reply,
                      const TranscribeLocalSystem& system) {
  // Both settings are checked before any decoding, so an unconfigured call fails without touching
  // the audio.
  const std::optional<std::string> program = system.read_environment("WHISPER_CPP_PATH");
  if (!program) {
    return reply(std::unexpected(
        std::string("Local STT not configured: set WHISPER_CPP_PATH to your whisper.cpp CLI binary.")));
  }
  const std::optional<std::string> model = system.read_environment("WHISPER_MODEL_PATH");
  if (!model) {
    return reply(std::unexpected(std::string("Local STT not configured: set WHISPER_MODEL_PATH to a GGML model file.")));
  }
  std::expected<std::string, std::string> audio = decode_base64(audio_base64);
  std::string().swap(audio_base64);
  if (!audio) return reply(std::unexpected("bad audio base64: " + audio.error()));

  // The audio and the transcript live in a folder of this call's own, gone once it has replied.
  auto folder = RunFolder::make(system.temp_directory());
  if (!folder) return reply(std::unexpected("write temp wav: " + folder.error()));
  // The "/" is needed because temp_wav_path concatenates directly, and it puts the file inside the
  // run folder.
  std::string audio_path = temp_wav_path((*folder)->path() + "/", system.now());
  const auto written = write_private_file(audio_path, *audio);
  std::string().swap(*audio);
  if (!written) return reply(std::unexpected("write temp wav: " + written.error()));

  // The callback runs when the program has ended. The result is built before folder.reset()
  // because the transcript lives in the folder. Resetting the folder before replying means the
  // folder is already gone when the reply arrives. The lambda is mutable so the captured folder
  // can be reset.
  system.run_whisper(*program, *model, std::move(audio_path),
                     [reply = std::move(reply), folder = std::move(*folder)](WhisperRun run) mutable {
                       unlink(run.audio_path.c_str());
                       shell::CommandResult result = to_command_result(finish_whisper_run(std::move(run)));
                       folder.reset();
                       reply(std::move(result));
                     });
}

}  // namespace quillory
