// A virtual time source for tests: time moves only when a test advances it, or (auto mode) when a
// thread sleeps or a timed wait runs out, so no test waits for real seconds. Any thread.
// The wall clock follows the monotonic one, apart from the steps a test makes with StepWall (as
// NTP or a user setting the system time would); sleeps and timed waits run on the monotonic clock.
//   auto mode   (default): Sleep(ms) advances time by ms and returns; WaitFor gives other threads
//               about a real millisecond to satisfy the predicate, then jumps to its deadline.
//   manual mode: Sleep and WaitFor block (polling every real millisecond) until Advance() has
//               moved time past their deadline, or the predicate holds.
#pragma once

#include <atomic>

#include "platform/std/time_source.h"

namespace plat {

class TestTimeSource final : public ITimeSource {
 public:
  static constexpr int64_t kDefaultWallStartMs = 1'765'000'000'000;  // 2025-12-06 05:46:40 UTC

  explicit TestTimeSource(bool autoAdvance = true, int64_t wallStartMs = kDefaultWallStartMs);

  int64_t WallMs() override;
  int64_t MonoMs() override;
  void Sleep(int64_t ms) override;
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& pred) override;

  // Moves both clocks forward.
  void Advance(int64_t ms);
  // Steps only the wall clock (either way), as a user or NTP setting the system time would.
  void StepWall(int64_t ms);
  // Total milliseconds that Sleep calls asked for (all threads), and how many calls there were.
  int64_t SleptMs() const { return slept_.load(); }
  int SleepCalls() const { return sleepCalls_.load(); }
  // How many real waits (of about a millisecond each) Sleep and WaitFor made, all threads.
  int RealWaits() const { return realWaits_.load(); }
  bool AutoAdvance() const { return auto_; }

 private:
  const bool auto_;
  const int64_t wallStart_;
  std::atomic<int64_t> mono_{1'000'000};
  std::atomic<int64_t> wallStep_{0};
  std::atomic<int64_t> slept_{0};
  std::atomic<int> sleepCalls_{0};
  std::atomic<int> realWaits_{0};
};

// Installs a TestTimeSource for the lifetime of the object (restores the real source after).
class ScopedTestTime {
 public:
  explicit ScopedTestTime(bool autoAdvance = true,
                          int64_t wallStartMs = TestTimeSource::kDefaultWallStartMs)
      : source_(autoAdvance, wallStartMs) {
    SetTimeSource(&source_);
  }
  ~ScopedTestTime() { SetTimeSource(nullptr); }
  ScopedTestTime(const ScopedTestTime&) = delete;
  ScopedTestTime& operator=(const ScopedTestTime&) = delete;
  TestTimeSource& operator*() { return source_; }
  TestTimeSource* operator->() { return &source_; }

 private:
  TestTimeSource source_;
};

}  // namespace plat
