// A failed allocation ends the process at once with a one-line report, instead of unwinding.
//
// The library's operator new throws std::bad_alloc, and that exception would either unwind
// through the toolkit's C frames or be caught by a handler that treats it as an ordinary command
// failure and carries on with the heap exhausted. So the global operator new is replaced: linked
// straight into a program (not through a library, which the linker would skip), every throwing
// form reports and aborts, the nothrow forms return null as they must, and each form of operator
// delete is replaced with it so that memory always goes back to the allocator it came from
// (a sanitizer build checks exactly that).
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

void* allocate(std::size_t bytes) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }

void* allocate_aligned(std::size_t bytes, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = bytes == 0 ? align : (bytes + align - 1) / align * align;
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(align, rounded);
}

void* allocate_or_fail(std::size_t bytes) {
  if (void* memory = allocate(bytes)) return memory;
  fail_allocation(bytes);
}

void* allocate_aligned_or_fail(std::size_t bytes, std::align_val_t alignment) {
  if (void* memory = allocate_aligned(bytes, alignment)) return memory;
  fail_allocation(bytes);
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate_or_fail(bytes); }
void* operator new[](std::size_t bytes) { return allocate_or_fail(bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment) { return allocate_aligned_or_fail(bytes, alignment); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return allocate_aligned_or_fail(bytes, alignment);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(bytes, alignment);
}

// Everything above comes from malloc or aligned_alloc, which free takes back whatever the form.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
