// A failed allocation ends the process at once with a one-line report, instead of unwinding.
//
// Linked straight into a program (not through a library, which the linker would skip), this
// replaces the global operator new; the library's operator delete frees what it returns.
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string_view>

namespace {

[[noreturn]] void fail_allocation(std::size_t bytes) {
  // Nothing may be allocated here, so the line is built in a fixed buffer.
  char line[80];
  std::size_t length = 0;
  const auto append = [&](std::string_view text) {
    for (const char c : text) line[length++] = c;
  };
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + bytes % 10);
    bytes /= 10;
  } while (bytes != 0);
  append("memory allocation of ");
  while (count != 0) line[length++] = digits[--count];
  append(" bytes failed\n");
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line, length);
  std::abort();
}

}  // namespace

void* operator new(std::size_t bytes) {
  if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
  fail_allocation(bytes);
}

void* operator new(std::size_t bytes, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = bytes == 0 ? align : (bytes + align - 1) / align * align;
  if (rounded >= bytes) {
    if (void* memory = std::aligned_alloc(align, rounded)) return memory;
  }
  fail_allocation(bytes);
}
