#include "core/motion_tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/mount.h"
#include "core/trace.h"

namespace HV {

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;
// A take-up shorter than this is not worth a stop.
constexpr long long kMinBacklashMs = 20;

TaskControlInfo OneAxis(int axis, Nullable<long> running, Nullable<long> end) {
  TaskControlInfo info;
  info.axis0 = axis == 0;
  info.axis1 = axis != 0;
  info.runningStatus = running;
  info.endStatus = end;
  return info;
}

}  // namespace

// ---- CMount's manual motion ----

void CMount::SlewAxis(AXISID axis, double radiansPerSecond) {
  // A request without a speed (NaN) asks for no movement either: it is a stop.
  if (!(std::fabs(radiansPerSecond) >= kSlewRequestStopThreshold)) {
    StopAxis(axis);
    return;
  }
  taskManager.Start(
      std::make_unique<CTask_StartAxisSlew>(this, GetAxisProtocol(), axis, radiansPerSecond));
}

void CMount::StopAxis(AXISID axis) {
  if (GetTrackWhenStopped() && ShouldTrackWhenAxisStopsSlewing(axis)) {
    StartTracking();
    return;
  }
  taskManager.Start(std::make_unique<CTask_RetryStop>(this, GetAxisProtocol(), axis));
}

void CMount::RetryStopAxis(AXISID axis) {
  taskManager.Start(std::make_unique<CTask_RetryStop>(this, GetAxisProtocol(), axis));
}

void CMount::SetTrackWhenStopped(bool on) {
  trackWhenStopped.store(on);
  if (on)
    StartTracking();
  else
    StopTracking();
}

// ---- CTask_RetryStop ----

CTask_RetryStop::CTask_RetryStop(CMount* mount, IAxisProtocol* protocol, int axis)
    : mount_(mount), protocol_(protocol), axis_(axis) {}

TaskControlInfo CTask_RetryStop::GetControlInfo() const {
  return OneAxis(axis_, {}, kMotionStopped);
}

ResultCode CTask_RetryStop::TaskRun() {
  if (IsCancelled()) return kResultCancelled;
  for (;;) {
    if (protocol_->StopAxis(axis_) == kResultOk) return kResultOk;
    SetRetrying(true);
    if (WaitForCancel(kTaskRetryWaitMs)) return kResultCancelled;
    if (IsCancelled()) return kResultCancelled;
  }
}

TaskContinuation CTask_RetryStop::TaskEnd(ResultCode) { return {}; }

// ---- CTask_StartAxisSlew ----

CTask_StartAxisSlew::CTask_StartAxisSlew(CMount* mount, IAxisProtocol* protocol, int axis,
                                         double speed)
    : mount_(mount), protocol_(protocol), axis_(axis), speed_(speed) {}

TaskControlInfo CTask_StartAxisSlew::GetControlInfo() const {
  return OneAxis(axis_, kMotionUserSlewing, kMotionUserSlewing);
}

ResultCode CTask_StartAxisSlew::TaskRun() {
  Trace("User Slew Axis%d: Start. %.2e dps", axis_, speed_ * kRadToDeg);
  TraceIndentBegin();
  for (;;) {
    const ResultCode r = Attempt();
    if (r == kResultCancelled) return kResultCancelled;
    if (r == kResultOk) {
      Trace("User Slew Axis%d: Done", axis_);
      return kResultOk;
    }
    SetRetrying(true);
    if (WaitForCancel(kTaskRetryWaitMs)) return kResultCancelled;
  }
}

TaskContinuation CTask_StartAxisSlew::TaskEnd(ResultCode) {
  TraceIndentEnd();
  return {};
}

ResultCode CTask_StartAxisSlew::Attempt() {
  CancelCallback cancel = MakeCancelCallback();
  const Nullable<double> last = mount_->GetLastSpeed(axis_);
  const double current = last.HasValue() ? last.Value() : 0.0;
  const double sum = current + speed_;
  double newSpeed = sum;
  if (axis_ == 0 && std::fabs(speed_) <= kSmallCorrectionLimit) {
    // A small correction slows the axis to a halt but never reverses it.
    if (current != 0.0 && ((current >= 0.0) != (sum >= 0.0))) newSpeed = 0.0;
  } else {
    Nullable<double> speeds[2];
    speeds[axis_ == 0 ? 0 : 1] = sum;
    const ResultCode r = CompensateBacklash(mount_, protocol_, cancel, speeds);
    if (r != kResultOk) return r;
  }
  if (IsCancelled()) return kResultCancelled;
  Trace("User Slew Axis%d: sumSpeedDps: %.2e newSpeedDps: %.2e", axis_, sum * kRadToDeg,
        newSpeed * kRadToDeg);
  return protocol_->SetAxisSpeed(axis_, newSpeed, cancel);
}

// ---- CompensateBacklash ----

ResultCode CompensateBacklash(CMount* mount, IAxisProtocol* protocol, const CancelCallback& cancel,
                              const Nullable<double> newSpeeds[2], bool* needed) {
  const double compSpeed = mount->backlashCompensationSpeed;
  bool need[2] = {false, false};
  long long ms[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (!newSpeeds[i].HasValue() || !mount->backlashCompensationOn) continue;
    const double v = newSpeeds[i].Value();
    const double t = 1000.0 * mount->backlash[i] / compSpeed;
    // A zero or absurd compensation speed gives no finite time: no take-up rather than a
    // conversion of infinity.
    if (!std::isfinite(t) || t > 3.6e6) continue;
    ms[i] = static_cast<long long>(t);
    need[i] = ms[i] > kMinBacklashMs && (v > 0) != mount->GetLastDirection(i) &&
              compSpeed > std::fabs(v);
  }
  if (need[0] || need[1])
    Trace("Backlash: %s %s", need[0] ? "need0" : "", need[1] ? "need1" : "");
  else
    Trace("Backlash: none");
  TraceIndentBegin();
  struct IndentGuard {
    ~IndentGuard() { TraceIndentEnd(); }
  } guard;
  if (needed) *needed = need[0] || need[1];
  if (!need[0] && !need[1]) return kResultOk;

  for (int i = 0; i < 2; ++i) {
    if (!need[i]) continue;
    if (cancel.IsCancelled()) return kResultCancelled;
    CancelCallback copy = cancel;
    const ResultCode r =
        protocol->SetAxisSpeed(i, newSpeeds[i].Value() > 0 ? compSpeed : -compSpeed, copy);
    if (r != kResultOk) return r;
  }
  if (need[0] != need[1]) {
    const int i = need[0] ? 0 : 1;
    if (cancel.Sleep(static_cast<unsigned long>(ms[i]))) return kResultCancelled;
    const ResultCode r = protocol->StopAxis(i);
    if (r != kResultOk) return r;
  } else {
    const int first = ms[1] < ms[0] ? 1 : 0;
    if (cancel.Sleep(static_cast<unsigned long>(std::min(ms[0], ms[1])))) return kResultCancelled;
    ResultCode r = protocol->StopAxis(first);
    if (r != kResultOk) return r;
    if (cancel.Sleep(static_cast<unsigned long>(std::llabs(ms[0] - ms[1]))))
      return kResultCancelled;
    r = protocol->StopAxis(1 - first);
    if (r != kResultOk) return r;
  }
  Trace("Backlash: done compensating");
  return kResultOk;
}

// ---- CAxisControllerHelper ----

ResultCode CAxisControllerHelper::MoveTo(const double targets[2], const CancelCallback& cancel) {
  IAxisProtocol* const p = mount_->GetAxisProtocol();
  CancelCallback cc = cancel;
  ResultCode r = p->StopBothAndWait(cc);
  if (r != kResultOk) return r;
  for (int axis = 0; axis < 2; ++axis) {
    if (cancel.IsCancelled()) return kResultCancelled;
    r = p->GotoTarget(axis, targets[axis]);
    if (r != kResultOk) return r;
  }
  if (cancel.IsCancelled()) return kResultCancelled;
  r = WaitAxisStop(0, cancel);
  if (r != kResultOk) return r;
  if (cancel.IsCancelled()) return kResultCancelled;
  return WaitAxisStop(1, cancel);
}

ResultCode CAxisControllerHelper::WaitAxisStop(int axis, const CancelCallback& cancel) {
  if (cancel.IsCancelled()) return kResultCancelled;
  for (;;) {
    const ResultCode r = mount_->GetAxisProtocol()->ReadStatus(axis);
    if (r != kResultOk) return r;
    if (mount_->GetAxisStatus(axis) & kAxisStopped) return kResultOk;
    if (cancel.Sleep(kTaskRetryWaitMs)) return kResultCancelled;
    if (cancel.IsCancelled()) return kResultCancelled;
  }
}

}  // namespace HV
