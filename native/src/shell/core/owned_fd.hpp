// One open file descriptor that closes itself, so that no path out of a function leaks or closes it twice.
//
//   quillory::shell::OwnedFd folder(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
//   if (!folder) return std::unexpected(errno_text("cannot open " + path));
//   openat(folder.get(), name, ...);        // the descriptor stays ours
//   if (!file.close()) ...;                 // a write error that shows only at close is reported
#pragma once

#include <unistd.h>

#include <utility>

namespace quillory::shell {

class OwnedFd {
 public:
  OwnedFd() = default;
  // Takes `fd` over; a negative one (a failed open) holds nothing.
  explicit OwnedFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~OwnedFd() { reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Gives the descriptor up to the caller, who closes it from then on.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any) and takes `fd` over.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd < 0 ? -1 : fd;
  }

  // Closes it now; false when the close failed (the descriptor is gone all the same) or none was held.
  bool close() {
    if (fd_ < 0) return false;
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace quillory::shell
