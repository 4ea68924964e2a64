// A coalesced run: requests while it runs cost one more run, told when the run finishes.
#include "app/commands/coalesced_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillory::CoalescedRun;

struct Case {
  // 'r' requests, 'f' finishes.
  std::string steps;
  // What each step answers: "begin now" for a request, "request again" for a finish.
  std::vector<bool> answers;
  bool running_at_end;
};

TEST(CoalescedRun, RequestsMeanwhileAskForOneMoreRun) {
  const Case cases[] = {
      {"r", {true}, true},
      {"rf", {true, false}, false},
      {"rrf", {true, false, true}, false},
      {"rrrrf", {true, false, false, false, true}, false},
      // The caller's second request, on being told to, begins the second run.
      {"rrfrf", {true, false, true, true, false}, false},
      {"rrfrrf", {true, false, true, true, false, true}, false},
      {"rfrf", {true, false, true, false}, false},
      // A request after a finish that had nothing waiting begins a run at once.
      {"rfr", {true, false, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    CoalescedRun run;
    std::vector<bool> answers;
    for (const char step : c.steps) answers.push_back(step == 'r' ? run.request() : run.finish());
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(run.running(), c.running_at_end);
  }
}

}  // namespace
