// The one seam through which the program reads time, sleeps and waits with a time limit.
// Production uses the real clocks; tests install a virtual source (plat::TestTimeSource) so that
// no test waits for real seconds. Any thread may call these functions.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace plat {

class ITimeSource {
 public:
  virtual ~ITimeSource() = default;
  // Wall-clock milliseconds since 1970-01-01 00:00 UTC (may step).
  virtual int64_t WallMs() = 0;
  // Monotonic milliseconds from an arbitrary origin; every elapsed-time measurement uses it.
  virtual int64_t MonoMs() = 0;
  // Puts the calling thread to sleep for ms monotonic milliseconds (returns at once for
  // ms <= 0); a step of the wall clock while asleep changes nothing.
  virtual void Sleep(int64_t ms) = 0;
  // With lock held on cv's mutex: waits until pred() is true or ms monotonic milliseconds have
  // passed, whichever comes first. Returns pred() as last evaluated. Wake-ups are re-checked.
  virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                       const std::function<bool()>& pred) = 0;
};

// The real clocks (system_clock for the wall, steady_clock for the rest).
ITimeSource& RealTimeSource();

namespace detail {
// When set, told each time the real source is about to sleep, with the milliseconds it asks of
// the system; only tests of the real source set it, to see what a sleep asked for without timing
// it. Set it while no other thread sleeps on the real source.
inline std::atomic<void (*)(int64_t ms)> realSleepStarts{nullptr};
}  // namespace detail

// The source in force. Defaults to the real one.
ITimeSource& Time();
// Installs a source (not owned); nullptr restores the real one. Install before threads start.
void SetTimeSource(ITimeSource* source);

// Shorthands over Time().
inline int64_t WallMs() { return Time().WallMs(); }
inline int64_t MonoMs() { return Time().MonoMs(); }

}  // namespace plat
