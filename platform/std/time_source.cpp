#include "platform/std/time_source.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace plat {
namespace {

class RealSource final : public ITimeSource {
 public:
  int64_t WallMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  int64_t MonoMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void Sleep(int64_t ms) override {
    if (ms <= 0) return;
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
  }
  void SleepUntilWall(int64_t wallMs) override {
    // CLOCK_REALTIME with an absolute time: the kernel ends the sleep when the system clock
    // reaches the deadline, also after the clock was set while the thread slept.
    if (wallMs <= 0) return;
    timespec at{};
    at.tv_sec = static_cast<time_t>(wallMs / 1000);
    at.tv_nsec = static_cast<long>((wallMs % 1000) * 1'000'000);
    while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& pred) override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    return cv.wait_until(lock, deadline, pred);
  }
};

RealSource g_real;
std::atomic<ITimeSource*> g_current{&g_real};

}  // namespace

void ITimeSource::SleepUntilWall(int64_t wallMs) { Sleep(wallMs - WallMs()); }

ITimeSource& RealTimeSource() { return g_real; }
ITimeSource& Time() { return *g_current.load(std::memory_order_acquire); }
void SetTimeSource(ITimeSource* source) {
  g_current.store(source ? source : &g_real, std::memory_order_release);
}

}  // namespace plat
