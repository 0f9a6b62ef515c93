#include "platform/std/time_source.h"

#include <atomic>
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
    if (auto* starts = detail::realSleepStarts.load(std::memory_order_acquire)) starts(ms);
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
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

ITimeSource& RealTimeSource() { return g_real; }
ITimeSource& Time() { return *g_current.load(std::memory_order_acquire); }
void SetTimeSource(ITimeSource* source) {
  g_current.store(source ? source : &g_real, std::memory_order_release);
}

}  // namespace plat
