#include "platform/std/test_time_source.h"

#include <chrono>
#include <thread>

namespace plat {

namespace {
constexpr auto kPoll = std::chrono::milliseconds(1);
}

TestTimeSource::TestTimeSource(bool autoAdvance, int64_t wallStartMs)
    : auto_(autoAdvance), wallStart_(wallStartMs) {}

int64_t TestTimeSource::MonoMs() { return mono_.load(); }

int64_t TestTimeSource::WallMs() { return wallStart_ + (mono_.load() - 1'000'000) + wallStep_.load(); }

void TestTimeSource::Advance(int64_t ms) {
  if (ms > 0) mono_.fetch_add(ms);
}

void TestTimeSource::StepWall(int64_t ms) { wallStep_.fetch_add(ms); }

void TestTimeSource::Sleep(int64_t ms) {
  if (ms <= 0) return;
  slept_.fetch_add(ms);
  sleepCalls_.fetch_add(1);
  if (auto_) {
    Advance(ms);
    return;
  }
  const int64_t deadline = mono_.load() + ms;
  while (mono_.load() < deadline) {
    realWaits_.fetch_add(1);
    std::this_thread::sleep_for(kPoll);
  }
}

bool TestTimeSource::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                             const std::function<bool()>& pred) {
  const int64_t deadline = mono_.load() + (ms < 0 ? 0 : ms);
  if (auto_) {
    if (pred()) return true;
    // Give another thread a real moment to make the predicate true, then let time run out.
    realWaits_.fetch_add(1);
    if (cv.wait_for(lock, kPoll, pred)) return true;
    const int64_t now = mono_.load();
    if (now < deadline) Advance(deadline - now);
    return pred();
  }
  for (;;) {
    if (pred()) return true;
    if (mono_.load() >= deadline) return pred();
    realWaits_.fetch_add(1);
    cv.wait_for(lock, kPoll);
  }
}

}  // namespace plat
