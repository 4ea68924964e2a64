// Process entry of the Quillory desktop program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string_view>

#include "app/fatal_report.hpp"
#include "app/run.hpp"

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

int main(int argc, char** argv) {
  reopen_closed_standard_descriptors();
  // Set by the supervising process when it starts the program again after a crash.
  const bool restarted = argc == 2 && std::string_view(argv[1]) == "--restarted";
  try {
    return quillory::run(restarted);
  } catch (const std::exception& failure) {
    return quillory::report_fatal(failure.what());
  } catch (...) {
    return quillory::report_fatal("unknown failure");
  }
}
