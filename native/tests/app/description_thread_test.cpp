// The description thread: where the description is built, and how its failures end the process.
#include <gtest/gtest.h>
#include <pthread.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/description_thread.hpp"
#include "shell/core/packed_pages.hpp"

namespace quillory {
namespace {

// The job must finish before run_on_description_thread returns, because ran is checked right after
// the call. 8388608 is 8 * 1024 * 1024. The 16-byte buffer fits the longest Linux thread name, 15
// characters plus the terminator, and "app-description" is exactly 15 characters.
TEST(DescriptionThread, RunsTheJobOnANamedThreadWithAnEightMebibyteStack) {
  const pthread_t caller = pthread_self();
  bool ran = false;
  bool other_thread = false;
  std::size_t stack_size = 0;
  char name[16] = {};
  auto done = run_on_description_thread([&] {
    ran = true;
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attributes;
    // A failed ASSERT here only returns from the lambda, so the checks after the call still report
    // the problem.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    void* stack = nullptr;
    pthread_attr_getstack(&attributes, &stack, &stack_size);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(ran) << "the job has ended before the call returns";
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack_size, 8'388'608u);
  EXPECT_STREQ(name, "app-description");
}

TEST(DescriptionThread, ReturnsTheBuiltDescription) {
  const shell::PackedPage page{.path = "/index.html", .brotli = "", .mime = "text/html", .size = 0};
  auto description = obtain_app_description(
      shell::PackedPageSet{.pages = {&page, 1}, .script_hashes = {}, .inline_hashes = {}});
  ASSERT_TRUE(description.has_value()) << description.error();
  EXPECT_EQ(description->windows.size(), 2u);
  EXPECT_EQ(description->pages.pages.data(), &page);
}

// Stands in for pthread_create and refuses without starting any thread.
int refuse_with_eagain(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Error code 11 is EAGAIN on Linux. The message gives both the system error and the stack size
// that was asked for, and the job never runs.
TEST(DescriptionThread, AThreadThatCannotStartIsReportedWithTheSystemError) {
  bool ran = false;
  auto done = run_on_description_thread([&] { ran = true; }, refuse_with_eagain);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(),
            "unable to create thread with 8MiB stack: Os { code: 11, kind: WouldBlock, message: "
            "\"Resource temporarily unavailable\" }");
  EXPECT_FALSE(ran);
}

using DescriptionThreadDeathTest = testing::Test;

TEST_F(DescriptionThreadDeathTest, AFailingBuilderEndsTheProcessWith101AfterBothReports) {
  // The threadsafe style re-runs the test binary for the child process, which suits code that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern ends in $, so "the caller went on" must never be printed: the process exits with
  // 101 before control returns to the caller.
  EXPECT_EXIT(
      {
        (void)run_on_description_thread([] { throw std::runtime_error("version does not parse"); });
        std::fputs("the caller went on\n", stderr);
        std::exit(0);
      },
      testing::ExitedWithCode(101),
      "thread 'app-description' failed at [^:]+:[0-9]+:[0-9]+: version does not parse\n"
      "the generated application description failed during its creation\n$");
}

// With standard error closed the reports cannot be written, yet the exit code is still 101, even
// for a thrown non-exception value.
TEST_F(DescriptionThreadDeathTest, AFailingBuilderStillEndsWith101WithoutStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::close(2);
        (void)run_on_description_thread([] { throw 42; });
        std::exit(0);
      },
      testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace quillory
