// The supervising process's decision after the application ended: which endings start it again,
// and how often within a minute.
#include "app/supervision.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using quillory::AfterEnd;
using Clock = std::chrono::steady_clock;

// The wait status of a process that ended this way, as the kernel reports it.
int exited(int code) { return (code & 0xff) << 8; }
int killed_by(int signal) { return signal & 0x7f; }

TEST(Supervision, RestartsOnlyAfterACrashThatNobodyAskedFor) {
  struct Case {
    const char* ending;
    int status;
    bool asked_to_end;
    AfterEnd next;
  } cases[] = {
      {"closed", exited(0), false, AfterEnd::end},
      {"failed to start", exited(101), false, AfterEnd::end},
      {"not startable", exited(127), false, AfterEnd::end},
      {"g_error's trap", killed_by(SIGTRAP), false, AfterEnd::restart},
      {"abort", killed_by(SIGABRT), false, AfterEnd::restart},
      {"bad access", killed_by(SIGSEGV), false, AfterEnd::restart},
      {"bus error", killed_by(SIGBUS), false, AfterEnd::restart},
      {"terminated directly", killed_by(SIGTERM), false, AfterEnd::end},
      {"killed outright", killed_by(SIGKILL), false, AfterEnd::end},
      {"hung up directly", killed_by(SIGHUP), false, AfterEnd::end},
      {"abort while ending on request", killed_by(SIGABRT), true, AfterEnd::end},
      {"closed on request", exited(0), true, AfterEnd::end},
  };
  for (const Case& c : cases) {
    quillory::RestartRecord restarts;
    EXPECT_EQ(quillory::after_end(c.status, c.asked_to_end, restarts, Clock::now()), c.next) << c.ending;
    EXPECT_EQ(restarts.size(), c.next == AfterEnd::restart ? 1u : 0u) << c.ending;
  }
}

TEST(Supervision, GivesUpAfterTooManyCrashesWithinAMinuteAndForgetsOlderOnes) {
  quillory::RestartRecord restarts;
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < quillory::kRestartsPerMinute; ++i)
    ASSERT_EQ(quillory::after_end(killed_by(SIGTRAP), false, restarts, start + i * 1s), AfterEnd::restart) << i;
  EXPECT_EQ(quillory::after_end(killed_by(SIGABRT), false, restarts, start + 59s), AfterEnd::give_up);
  // A minute after the first restart, that one no longer counts.
  EXPECT_EQ(quillory::after_end(killed_by(SIGABRT), false, restarts, start + 60s), AfterEnd::restart);
  EXPECT_EQ(quillory::after_end(killed_by(SIGABRT), false, restarts, start + 60500ms), AfterEnd::give_up);
  // A quiet minute later every crash is forgotten.
  EXPECT_EQ(quillory::after_end(killed_by(SIGSEGV), false, restarts, start + 125s), AfterEnd::restart);
  EXPECT_EQ(restarts.size(), 1u);
}

TEST(Supervision, SaysWhichSignalEndedTheApplication) {
  EXPECT_EQ(quillory::gave_up_text(SIGTRAP, 6),
            "Quillory ended unexpectedly (SIGTRAP) 6 times within a minute, so it is not started again.");
  EXPECT_EQ(quillory::restart_text(SIGABRT), "Quillory ended unexpectedly (SIGABRT); it is started again.");
}

}  // namespace
