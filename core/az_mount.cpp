#include "core/az_mount.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/altaz_aligner.h"
#include "core/motion_tasks.h"
#include "core/observer_location.h"
#include "core/trace.h"
#include "core/tracking_trace.h"
#include "platform/std/time_source.h"

namespace HV {

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;

}  // namespace

double TrackingRateOfKind(int kind) {
  switch (kind) {
    case RATE_SIDEREAL: return kSiderealRate;
    case RATE_LUNAR: return kLunarRate;
    case RATE_SOLAR: return kSolarRate;
    default: return 0.0;
  }
}

// ---- CAzMount ----

CAzMount::CAzMount() { aligner = std::make_shared<CAlignerAz>(pitchLimit); }

CAzMount::~CAzMount() {
  // The tracking task reads the assist and the aligner: it goes first.
  StopMotionTasks();
  trackingAssist_.reset();
  aligner.reset();
}

void CAzMount::StartTracking() {
  const int kind = trackingAssist_ ? trackingAssist_->GetRateKind() : trackingRateKind;
  taskManager.Start(std::make_unique<CTask_AZTracking>(this, GetAxisProtocol(), kind,
                                                       trackingAssist_.get(),
                                                       TrackingRateOfKind(kind)));
}

void CAzMount::StopTracking() {
  RetryStopAxis(0);
  RetryStopAxis(1);
}

void CAzMount::ApplyTrackWhenStopped() {
  if (GetTrackWhenStopped())
    StartTracking();
  else
    StopTracking();
}

void CAzMount::ClearTrackingAssist() { trackingAssist_.reset(); }

Nullable<int> CAzMount::GetTrackingState() {
  Nullable<int> state;
  taskManager.VisitAxisTask(0, [&](CAxisMotionTask* task, Nullable<long>) {
    if (const auto* tracking = dynamic_cast<const CTask_AZTracking*>(task))
      state = tracking->RateKind();
  });
  return state;
}

bool CAzMount::ShouldTrackWhenAxisStopsSlewing(AXISID axis) {
  bool answer = false;
  taskManager.VisitAxisTask(axis == 0 ? 1 : 0, [&](CAxisMotionTask* task, Nullable<long> recorded) {
    const Nullable<long> status = task ? task->GetControlInfo().runningStatus : recorded;
    answer = !status.HasValue() || status.Value() == kMotionStopped ||
             status.Value() == kMotionTracking;
  });
  return answer;
}

// ---- CTask_AZTracking ----

CTask_AZTracking::CTask_AZTracking(CMount* mount, IAxisProtocol* protocol, int rateKind,
                                   ITrackingAssist* assist, double rate)
    : mount_(mount), protocol_(protocol), rateKind_(rateKind), assist_(assist), rate_(rate) {}

TaskControlInfo CTask_AZTracking::GetControlInfo() const {
  TaskControlInfo info;
  info.axis0 = info.axis1 = true;
  info.runningStatus = kMotionTracking;
  info.endStatus = kMotionTracking;
  return info;
}

ResultCode CTask_AZTracking::TaskRun() {
  Trace("AZ Tracking: Start. Lat=%.2f deg LMST=%.2f deg",
        CObserverLocation::Instance()->GetLatitude() * kRadToDeg,
        GetLocalSiderealTime() * kRadToDeg);
  TraceIndentBegin();
  Trace("AZ Tracking: Stopping both axis");
  if (IsCancelled()) return kResultCancelled;
  for (int axis = 0; axis < 2; ++axis) {
    while (protocol_->StopAxis(axis) != kResultOk)
      if (IsCancelled()) return kResultCancelled;
    if (IsCancelled()) return kResultCancelled;
  }
  bool stopped[2] = {false, false};
  for (int axis = 0; !(stopped[0] && stopped[1]); axis ^= 1) {
    if (stopped[axis]) continue;
    if (IsCancelled()) return kResultCancelled;
    if (protocol_->ReadStatus(axis) == kResultOk && (mount_->GetAxisStatus(axis) & kAxisStopped))
      stopped[axis] = true;
  }
  if (!assist_) {
    for (;;) {
      const ResultCode r = RecordTarget();
      if (r == kResultOk) break;
      if (r == kResultCancelled) return kResultCancelled;
      SetRetrying(true);
      if (WaitForCancel(kRetryWaitMs)) return kResultCancelled;
    }
  }
  CAzTrackTrace::Instance()->WriteHeader(kUpdatePeriodMs / 1000.0, kProportionalGain,
                                         integralGain_, derivativeGain_, kCorrectionLimit);
  for (;;) {
    // Measured on the monotonic clock: a step of the system time never stretches the wait.
    const int64_t t0 = plat::MonoMs();
    Trace("AZ Tracking: Update speed start");
    TraceIndentBegin();
    const ResultCode r = UpdateSpeeds();
    TraceIndentEnd();
    Trace("AZ Tracking: Update speed end");
    if (r == kResultCancelled) {
      Trace("AZ Tracking: End. Interrupted while updating speed");
      return kResultCancelled;
    }
    SetRetrying(r != kResultOk);
    const int64_t wait =
        r != kResultOk ? kRetryWaitMs
                       : std::clamp<int64_t>(kUpdatePeriodMs - (plat::MonoMs() - t0), 0,
                                             kUpdatePeriodMs);
    if (WaitForCancel(static_cast<unsigned long>(wait))) {
      Trace("AZ Tracking: End. Interrupted while waiting");
      return r == kResultOk ? kResultOk : kResultCancelled;
    }
  }
}

TaskContinuation CTask_AZTracking::TaskEnd(ResultCode) {
  TraceIndentEnd();
  return {};
}

ResultCode CTask_AZTracking::RecordTarget() {
  if (IsCancelled()) return kResultCancelled;
  U_ASTRO_COORD position;
  const ResultCode r = mount_->GetAlignedPosition(position);
  if (r != kResultOk) return r;
  Trace("AZ Tracking: Recorded aligned tracking target: HD deg: (%.2f, %.2f)",
        position.first * kRadToDeg, position.second * kRadToDeg);
  const int64_t now = NowTicks();
  const U_ASTRO_COORD geometric = ConvertAstroCoordValues(COORD_HA_DEC_APPARENT, position.first,
                                                          position.second, COORD_HA_DEC);
  targetHourAngle_ = geometric.first;
  targetDeclination_ = geometric.second;
  targetTime_ = lastUpdateTime_ = now;
  previousErrorPresent_ = false;
  integral_[0] = integral_[1] = 0.0;
  return kResultOk;
}

ResultCode CTask_AZTracking::UpdateSpeeds() {
  double s[2] = {0.0, 0.0};
  ResultCode r = ComputeSpeeds(s);
  if (r != kResultOk) return r;
  Trace("AZ Tracking: calculated speed dps: (%.2e, %.2e)", s[0] * kRadToDeg, s[1] * kRadToDeg);
  const Nullable<double> speeds[2] = {s[0], s[1]};
  bool compensated = false;
  r = CompensateBacklash(mount_, protocol_, MakeCancelCallback(), speeds, &compensated);
  if (r != kResultOk) return r;
  if (compensated && !assist_) {
    // The take-up moved the view: what it shows now is the target.
    r = RecordTarget();
    if (r != kResultOk) return r;
  }
  // Once sent, a speed command is not interrupted: it gets a callback that never cancels.
  if (IsCancelled()) return kResultCancelled;
  CancelCallback never;
  r = protocol_->SetAxisSpeed(0, s[0], never);
  if (r != kResultOk) return r;
  if (IsCancelled()) return kResultCancelled;
  return protocol_->SetAxisSpeed(1, s[1], never);
}

ResultCode CTask_AZTracking::ComputeSpeeds(double speeds[2]) {
  if (assist_) {
    const double phi = CObserverLocation::Instance()->GetLatitude();
    const AnglePair target = assist_->GetTargetAzAlt();
    speeds[0] = rate_ * (std::sin(phi) - std::tan(target.second) * std::cos(target.first) *
                                             std::cos(phi));
    speeds[1] = rate_ * std::sin(target.first) * std::cos(phi);
    return kResultOk;
  }
  const std::shared_ptr<CAligner> aligner = mount_->aligner;
  if (!aligner) return kResultNotSupported;
  for (;;) {
    double p[2] = {0.0, 0.0};
    CancelCallback cancel = MakeCancelCallback();
    ResultCode r = mount_->GetAxisPositions(p, cancel);
    if (r != kResultOk) return r;
    const int64_t now = NowTicks();
    const double elapsed = static_cast<double>(now - targetTime_) / kTicksPerSecond;
    const U_ASTRO_COORD skyNow = ConvertAstroCoordValues(
        COORD_HA_DEC, targetHourAngle_ + rate_ * elapsed, targetDeclination_,
        COORD_HA_DEC_APPARENT);
    double sky[2] = {skyNow.first, skyNow.second};
    double q[2] = {0.0, 0.0};
    aligner->SkyToAxisNear(sky, p, q, true);
    if (AngularDistance({p[0], p[1]}, {q[0], q[1]}) > kReRecordDistance) {
      // Moved by other means: track from where the mount points now instead of driving back.
      r = RecordTarget();
      if (r != kResultOk) return r;
      continue;
    }
    const double dt = static_cast<double>(now - lastUpdateTime_) / kTicksPerSecond;
    lastUpdateTime_ = now;
    double deriv[2] = {0.0, 0.0};
    double c[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
      const double e = q[i] - p[i];
      integral_[i] += dt * e;
      deriv[i] = (dt != 0.0 && previousErrorPresent_) ? (e - previousError_[i]) / dt : 0.0;
      previousError_[i] = e;
      c[i] = kProportionalGain * e + integralGain_ * integral_[i] + derivativeGain_ * deriv[i];
    }
    previousErrorPresent_ = true;
    const AnglePair base = aligner->GetAxisRates(sky, rate_);
    const double b[2] = {base.first, base.second};
    double a[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
      const double limited = std::min(std::fabs(c[i]), std::fabs(kCorrectionLimit * b[i]));
      a[i] = c[i] >= 0.0 ? limited : -limited;
      speeds[i] = b[i] + a[i];
    }
    CAzTrackTrace::Instance()->WriteUpdate(elapsed, q[0], q[1], p[0], p[1], integral_[0],
                                           integral_[1], deriv[0], deriv[1], b[0], b[1], a[0],
                                           a[1]);
    return kResultOk;
  }
}

}  // namespace HV
