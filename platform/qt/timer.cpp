#include "platform/qt/timer.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/qt/exception_report.h"
#include "platform/std/test_time_source.h"
#include "platform/std/time_source.h"

namespace plat::qt {
namespace {

std::set<Timer*>& LiveTimers() {
  static std::set<Timer*> timers;
  return timers;
}

}  // namespace

Timer::Timer() : qtimer_(std::make_unique<QTimer>()) {
  qtimer_->setSingleShot(true);
  qtimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(qtimer_.get(), &QTimer::timeout, [this] { Wake(); });
  LiveTimers().insert(this);
}

Timer::~Timer() {
  LiveTimers().erase(this);
  *alive_ = false;
  // Deleted by its own handler while the QTimer is emitting: Qt deletes the QTimer afterwards.
  if (waking_) qtimer_.release()->deleteLater();
}

void Timer::SetInterval(uint32_t ms) {
  interval_ = ms;
  Arm();
}

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Arm();
}

void Timer::Arm() {
  armed_ = enabled_ && interval_ > 0;
  if (!armed_) {
    qtimer_->stop();
    return;
  }
  const int64_t ms = std::min<int64_t>(interval_, kMaxIntervalMs);
  deadline_ = MonoMs() + ms;
  qtimer_->start(static_cast<int>(ms));
}

void Timer::Wake() {
  if (!armed_) return;
  const int64_t left = deadline_ - MonoMs();
  if (left > 0) {
    // The seam's clock has not reached the deadline (a test clock): wait again.
    qtimer_->start(static_cast<int>(std::min<int64_t>(left, kMaxIntervalMs)));
    return;
  }
  const std::shared_ptr<bool> alive = alive_;
  waking_ = true;
  Fire();
  if (*alive) waking_ = false;
}

void Timer::Fire() {
  Arm();  // next interval from now; a handler may change or stop it
  // A copy: the handler may destroy this timer (its form, say).
  const std::function<void()> handler = OnTimer;
  if (handler) GuardedCall(handler);
}

int Timer::FireDue() {
  int fired = 0;
  const int64_t now = MonoMs();
  // Snapshot: a handler may create, destroy or re-arm timers.
  std::vector<std::pair<int64_t, Timer*>> due;
  for (Timer* t : LiveTimers())
    if (t->armed_ && t->deadline_ <= now) due.emplace_back(t->deadline_, t);
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [deadline, t] : due) {
    if (LiveTimers().count(t) == 0 || !t->armed_ || t->deadline_ != deadline) continue;
    t->Fire();
    ++fired;
  }
  return fired;
}

int AdvanceTestClock(TestTimeSource& time, int64_t ms) {
  int fired = Timer::FireDue();
  const int64_t end = time.MonoMs() + ms;
  for (;;) {
    int64_t next = end;
    for (Timer* t : LiveTimers())
      if (t->Deadline() >= 0) next = std::min(next, t->Deadline());
    const int64_t now = time.MonoMs();
    if (next > now) time.Advance(next - now);
    fired += Timer::FireDue();
    if (next >= end) break;
  }
  return fired;
}

}  // namespace plat::qt
