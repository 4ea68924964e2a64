// A failed allocation: one line naming its size, then an immediate abort (no unwinding, no 101).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// The one line, after the sanitizer's own warning when the test runs in a sanitizer build (it
// warns as it declines so large a request, before our operator new reports it).
const char* const kReport =
    "^(==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n)?"
    "memory allocation of 4611686018427387904 bytes failed\n$";

TEST(AllocationFailureDeathTest, ReportsTheSizeAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::size_t impossible = std::size_t{1} << 62;
  EXPECT_EXIT(
      {
        try {
          void* volatile memory = ::operator new(impossible);
          (void)memory;
        } catch (...) {
          std::exit(3);  // unwinding is what must not happen
        }
      },
      testing::KilledBySignal(SIGABRT), kReport);
  EXPECT_EXIT(
      {
        void* volatile memory = ::operator new(impossible, std::align_val_t{64});
        (void)memory;
      },
      testing::KilledBySignal(SIGABRT), kReport);
}

TEST(AllocationFailure, TheNothrowFormsGiveNullInsteadOfAborting) {
  constexpr std::size_t impossible = std::size_t{1} << 62;
  EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](impossible, std::nothrow), nullptr);
  EXPECT_EQ(::operator new(impossible, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_EQ(::operator new(SIZE_MAX, std::align_val_t{64}, std::nothrow), nullptr);  // rounding overflows
  EXPECT_EQ(new (std::nothrow) char[impossible], nullptr);
}

TEST(AllocationFailure, OrdinaryAllocationsStillWork) {
  auto* numbers = new int[1000]();
  numbers[999] = 7;
  EXPECT_EQ(numbers[999], 7);
  delete[] numbers;
  struct alignas(64) Wide {
    char bytes[64];
  };
  auto* wide = new Wide{};
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  delete wide;
  auto* wide_row = new Wide[3]{};
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide_row) % 64, 0u);
  delete[] wide_row;
  auto* spare = new (std::nothrow) int(5);
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(*spare, 5);
  delete spare;
}

}  // namespace
