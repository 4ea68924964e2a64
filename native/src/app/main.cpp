// Process entry of the Quillory desktop program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "app/app.hpp"
#include "app/fatal_report.hpp"

namespace {

// Started with a standard descriptor closed, the next file the process opens would take its
// number, and reports meant for standard error would land in that file.
void reopen_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

}  // namespace

int main() {
  reopen_closed_standard_descriptors();
  try {
    return quillory::run();
  } catch (const std::exception& failure) {
    return quillory::report_fatal(failure.what());
  } catch (...) {
    return quillory::report_fatal("unknown failure");
  }
}
