// One run of a piece of work at a time, for work that ends in a later callback: a request while
// it runs asks for one more run after it, however many requests came meanwhile.
//
//   void start(Work& work) {
//     if (!work.run.request()) return;  // one runs: it goes once more when it ends
//     ...                               // begins the work, whose last callback calls done()
//   }
//   void done(Work& work) {
//     if (work.run.finish()) start(work);
//   }
#pragma once

#include <utility>

namespace quillory {

class CoalescedRun {
 public:
  // True when the caller is to begin a run now; false when one runs, which is then followed by one more.
  bool request() {
    if (!std::exchange(running_, true)) return true;
    again_ = true;
    return false;
  }

  // Ends the run; true when a request came meanwhile, and the caller is to request again.
  bool finish() {
    running_ = false;
    return std::exchange(again_, false);
  }

  bool running() const { return running_; }

 private:
  bool running_ = false;
  bool again_ = false;
};

}  // namespace quillory
