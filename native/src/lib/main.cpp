// Process entry of the Quillory desktop program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "lib/app.hpp"
#include "lib/fatal_report.hpp"

namespace {

[[noreturn]] void fail_allocation(std::size_t bytes) {
  // No allocation may happen here: the message is built in a fixed buffer.
  char line[96] = "memory allocation of ";
  std::size_t length = 21;
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + bytes % 10);
    bytes /= 10;
  } while (bytes != 0);
  while (count != 0) line[length++] = digits[--count];
  for (const char c : std::string_view(" bytes failed\n")) line[length++] = c;
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line, length);
  std::abort();
}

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

// A failed allocation ends the process at once with a one-line report, instead of unwinding.
void* operator new(std::size_t bytes) {
  if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
  fail_allocation(bytes);
}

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
