// Private run folders: made with mkdtemp, locked while in use, removed afterwards or at the next
// start when a killed process left one behind.
#include "app/commands/run_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>

#include "app/commands/os_error.hpp"

namespace quillory {
namespace {

constexpr std::string_view kPrefix = "quillory-";
constexpr std::size_t kRandomPart = 6;  // mkdtemp's XXXXXX

// The process id in "quillory-<pid>-XXXXXX"; 0 when the name is not one of ours.
pid_t owner_of(std::string_view name) {
  if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + 2 + kRandomPart) return 0;
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 1 - kRandomPart);
  if (name[name.size() - 1 - kRandomPart] != '-') return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

bool is_running(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::expected<std::shared_ptr<RunFolder>, std::string> RunFolder::make(const std::string& temp_directory) {
  std::string pattern = temp_directory + std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error_text(errno));
  const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    rmdir(pattern.c_str());
    return std::unexpected(os_error_text(error));
  }
  return std::shared_ptr<RunFolder>(new RunFolder(std::move(pattern), fd));
}

RunFolder::~RunFolder() {
  std::error_code ignored;
  // remove_all removes links found inside, never what they point to.
  std::filesystem::remove_all(path_, ignored);
  close(fd_);
}

void remove_stale_run_folders(const std::string& temp_directory) {
  DIR* directory = opendir(temp_directory.c_str());
  if (directory == nullptr) return;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    const pid_t owner = owner_of(name);
    if (owner == 0 || (owner != getpid() && is_running(owner))) continue;
    const int fd = openat(dirfd(directory), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // Locked means a run of a process that we cannot see (another process namespace) still uses it.
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(temp_directory + std::string(name), ignored);
    }
    close(fd);
  }
  closedir(directory);
}

}  // namespace quillory
