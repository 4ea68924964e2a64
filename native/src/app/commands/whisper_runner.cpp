// The whisper.cpp runner: program resolution, the argument vector, and the reply from the outcome.
#include "app/commands/whisper_runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "app/commands/utf8.hpp"

namespace quillory {
namespace {

// stat follows symbolic links, so a link to an executable regular file counts; access(X_OK) checks
// execute permission for the real user and group, not the effective ones.
bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Adds a slash only when one is missing, so "/usr/bin" and "/usr/bin/" joined with "whisper" both
// give "/usr/bin/whisper".
std::string join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The whole file when it is a regular file of ours with a single name; nothing otherwise. The
// temporary directory may be shared, so a link or another user's file at the name is not read.
std::optional<std::string> read_own_file(const std::string& path) {
  // O_NOFOLLOW makes open fail on a symbolic link at the name; O_NONBLOCK keeps open from waiting
  // on a FIFO, which the regular-file check then rejects.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // A link count other than one means the name is a hard link that shares the file with another
  // name, so it is refused.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  // Reads until read returns 0 at end of file; EINTR is retried, and any other read error discards
  // what was already gathered.
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    close(fd);
    if (got < 0) return std::nullopt;
    return bytes;
  }
}

}  // namespace

// argv[0] is the path as given, not the resolved one; finish_whisper_run later looks for the
// transcript at audio_path + ".txt".
std::vector<std::string> whisper_arguments(const std::string& program_path, const std::string& model_path,
                                           const std::string& audio_path) {
  return {program_path, "-m", model_path, "-f", audio_path, "-otxt", "-of", audio_path, "-nt"};
}

ProgramSearch current_program_search() {
  ProgramSearch search;
  char executable[4096];
  // readlink does not terminate the string, and a result that fills the buffer may be cut short,
  // so the directory is then left empty; "/opt/q/quillory-app" keeps "/opt/q/".
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof executable) {
    std::string path(executable, static_cast<std::size_t>(length));
    search.executable_directory = path.substr(0, path.find_last_of('/') + 1);
  }
  if (const char* path_variable = std::getenv("PATH")) search.path_variable = path_variable;
  return search;
}

std::expected<std::string, std::string> resolve_program(const std::string& program_path,
                                                        const ProgramSearch& search) {
  if (program_path.empty() || program_path.back() == '/') {
    return std::unexpected(std::string("program path has no file name"));
  }
  // A path with a slash is returned without checking that it exists; a bad one only fails when
  // run_process starts it.
  if (program_path.find('/') != std::string::npos) return program_path;

  if (!search.executable_directory.empty()) {
    const std::string candidate = join(search.executable_directory, program_path);
    if (is_executable_file(candidate)) return candidate;
  }
  // Entries are split on ':', so "/usr/bin::bin:/opt" tries /usr/bin and then /opt.
  std::string_view entries = search.path_variable;
  while (!entries.empty()) {
    const std::size_t colon = entries.find(':');
    const std::string directory(entries.substr(0, colon));
    // When no colon is left, the current entry was the last one, and the loop ends after it.
    entries = colon == std::string_view::npos ? std::string_view() : entries.substr(colon + 1);
    // Empty and relative entries would search the working directory, which is never searched.
    if (directory.empty() || directory.front() != '/') continue;
    const std::string candidate = join(directory, program_path);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::unexpected(std::string("program not found"));
}

void run_whisper_cli(std::string program_path, std::string model_path, std::string audio_path,
                     std::function<void(WhisperRun)> done) {
  auto file = resolve_program(program_path, current_program_search());
  // A resolution failure calls done before run_whisper_cli returns, with no process started.
  if (!file) {
    done(WhisperRun{std::move(program_path), std::move(audio_path), std::unexpected(file.error())});
    return;
  }
  // Built before program_path is moved into the callback below, which would leave it empty.
  const auto arguments = whisper_arguments(program_path, model_path, audio_path);
  run_process(*file, arguments,
              [program_path = std::move(program_path), audio_path = std::move(audio_path),
               done = std::move(done)](ProcessOutcome outcome) mutable {
                done(WhisperRun{std::move(program_path), std::move(audio_path), std::move(outcome)});
              });
}

std::expected<std::string, std::string> finish_whisper_run(WhisperRun run) {
  if (!run.outcome) {
    return std::unexpected("could not run whisper.cpp at " + run.program_path + ": " + run.outcome.error());
  }
  if (!run.outcome->succeeded()) {
    return std::unexpected("whisper.cpp failed: " + utf8_lossy(run.outcome->standard_error));
  }
  const std::string transcript_path = run.audio_path + ".txt";
  const std::optional<std::string> transcript = read_own_file(transcript_path);
  // The transcript file is removed whether or not it could be read.
  unlink(transcript_path.c_str());
  // A missing or non-UTF-8 transcript gives an empty transcript rather than an error.
  if (!transcript || !is_valid_utf8(*transcript)) return std::string();
  return std::string(trim_white_space(*transcript));
}

}  // namespace quillory
