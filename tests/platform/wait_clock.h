// A wait clock for tests of the descriptor waits (plat::IWaitClock) that moves only when the code
// under test looks at it or waits: each wait on a descriptor that runs out moves it on by the
// whole wait, each look by the step given (none by default), and a wait that a descriptor ended
// moves nothing. Where a call ended is read on it, and so is the longest wait the call asked
// for, however long the process was held up meanwhile.
//
// With real waits the descriptors are waited on as asked, so the wall still passes at least the
// time the clock shows. Without, each wait only looks whether its descriptor is ready: a call
// that would block comes back at once, and the clock shows what it asked for.
//
// Installed as the wait clock while it lives; install it while no other thread waits on a
// descriptor.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/std/fd_wait.h"

namespace wait_test {

class SteppedClock final : public plat::IWaitClock {
 public:
  static constexpr int64_t kStartMs = 1'000'000;
  static constexpr int64_t kUnlimited = INT64_MAX;
  enum class Waits { kReal, kNone };

  explicit SteppedClock(Waits waits = Waits::kReal, int64_t msPerLook = 0)
      : realWaits_(waits == Waits::kReal), step_(msPerLook) {
    plat::SetWaitClock(this);
  }
  ~SteppedClock() override { plat::SetWaitClock(nullptr); }
  SteppedClock(const SteppedClock&) = delete;
  SteppedClock& operator=(const SteppedClock&) = delete;

  int64_t NowMs() override {
    const int64_t now = now_.fetch_add(step_);
    Poke();
    return now;
  }
  int64_t WaitStarts(int64_t ms) override {
    const int64_t asked = ms < 0 ? kUnlimited : ms;
    int64_t longest = longest_.load();
    while (asked > longest && !longest_.compare_exchange_weak(longest, asked)) {
    }
    Poke();
    return realWaits_ ? ms : 0;
  }
  void WaitEnded(int64_t ms, bool ranOut) override {
    if (ranOut && ms > 0) now_.fetch_add(ms);
    Poke();
  }

  // The clock as it stands, without a look that moves it.
  int64_t Peek() const { return now_.load(); }
  // The longest wait asked for so far: 0 when none (or only waits of 0), kUnlimited for one
  // without limit.
  int64_t LongestWaitMs() const { return longest_.load(); }

  // Holds the calling thread until done() holds, asking again at each look at the clock, each
  // wait and each Poke(). For watchdogs that must not time themselves.
  void Until(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, done);
  }
  void Poke() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

 private:
  const bool realWaits_;
  const int64_t step_;
  std::atomic<int64_t> now_{kStartMs};
  std::atomic<int64_t> longest_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace wait_test
