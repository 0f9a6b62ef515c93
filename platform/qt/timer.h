// The window's timer: an interval in milliseconds (0 never fires), an enabled flag and a handler,
// as the forms use them. Time is read through the time seam (plat::MonoMs): a QTimer wakes the
// timer, which fires only when the seam's clock says it is due, so tests drive every timer with
// the test clock (AdvanceTestClock) and never wait. A repeating timer fires once per due wake
// and counts its next interval from then. Intervals are clamped to what QTimer takes.
// GUI thread only; the handler runs inside the central exception guard.
#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class TestTimeSource;
}

namespace plat::qt {

class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // The largest interval QTimer takes.
  static constexpr int64_t kMaxIntervalMs = 0x7FFFFFFF;

  void SetInterval(uint32_t ms);  // restarts the count when enabled
  uint32_t Interval() const { return interval_; }
  void SetEnabled(bool enabled);  // enabling (again) starts the count from now
  bool Enabled() const { return enabled_; }
  std::function<void()> OnTimer;

  // The seam's monotonic time at which the timer fires next; -1 when it cannot fire.
  int64_t Deadline() const { return armed_ ? deadline_ : -1; }

  // Fires every timer that is due on the seam's clock, earliest first, each at most once.
  // Returns how many fired.
  static int FireDue();

 private:
  void Arm();
  void Wake();
  void Fire();

  std::unique_ptr<QTimer> qtimer_;
  uint32_t interval_ = 1000;
  bool enabled_ = false;
  bool armed_ = false;
  int64_t deadline_ = 0;
  bool waking_ = false;                                   // inside the QTimer's timeout
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed
};

// Moves the test clock forward by ms, stopping at every timer deadline on the way to fire what
// is due then (so a timer that arms another within the span fires too). Returns how many fired.
int AdvanceTestClock(TestTimeSource& time, int64_t ms);

}  // namespace plat::qt
