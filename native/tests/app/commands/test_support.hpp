// Test helpers for the command tests: private temporary directories, fake programs, the main loop.
//
//   quillory::test::TempDir dir;
//   auto fake = dir.write_script("whisper", "echo hi >&2; exit 3");
//   auto outcome = quillory::test::wait_for<quillory::WhisperRun>([&](auto done) { run(..., done); });
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "main_loop.hpp"

namespace quillory::test {

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline mode_t file_mode(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A directory of its own for one test, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quillory-test-") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes a #!/bin/sh program whose body runs with `set -e` off.
  std::string write_script(const std::string& name, const std::string& body) const {
    const std::string script = file(name);
    write_file(script, "#!/bin/sh\n" + body + "\n");
    chmod(script.c_str(), 0755);
    return script;
  }

  // The names in the directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Starts an operation that delivers one value through a callback and runs the main loop until it has.
template <typename Value>
std::optional<Value> wait_for(const std::function<void(std::function<void(Value)>)>& start,
                              std::chrono::seconds limit = std::chrono::minutes(3)) {
  std::optional<Value> result;
  start([&result](Value value) { result = std::move(value); });
  const bool delivered = run_until([&result] { return result.has_value(); }, limit);
  EXPECT_TRUE(delivered) << "no reply within " << limit.count() << " s";
  return result;
}

// The keyring daemon of secret_store_session.sh, stopped with SIGSTOP for a while and always let
// go again: the bus keeps the calls queued for it, so the service answers late, or not at all.
class StoppedKeyring {
 public:
  StoppedKeyring() {
    const char* pid = std::getenv("QUILLORY_KEYRING_PID");
    if (pid != nullptr) pid_ = std::atoi(pid);
    stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0;
  }
  ~StoppedKeyring() { resume(); }
  StoppedKeyring(const StoppedKeyring&) = delete;
  StoppedKeyring& operator=(const StoppedKeyring&) = delete;

  bool stopped() const { return stopped_; }
  void resume() {
    if (stopped_) kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_ = 0;
  bool stopped_ = false;
};

// Sets an environment variable for one scope, restoring the old state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quillory::test
