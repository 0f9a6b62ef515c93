// Axis commands on the motor controller: position and status reads, goto, stop, and running an
// axis at a signed speed with the motion mode it needs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/mc_halvorn.h"
#include "core/trace.h"

namespace HV {

namespace {

constexpr int32_t kPositionOffset = 0x800000;
constexpr unsigned long kStopPollMs = 200;
constexpr unsigned long kSlewStopPollMs = 100;

}  // namespace

int CHalvorn_IAxisProtocol::ReadPosition(int axis) {
  if (mount->positionReadsSuspended.load()) return kResultOk;
  int64_t value = 0;
  const int r = mount->Inquire({axis, 'j', {}}, value);
  if (r != kResultOk) return r;
  // At most six digits: the value lies below 2^24, so the subtraction cannot overflow.
  const int32_t steps = static_cast<int32_t>(value & 0xFFFFFFFF) - kPositionOffset;
  const double angle = mount->MotorToAxisAngle(axis, protocol->StepsToAngle(axis, steps));
  mount->SetCachedPosition(axis, angle);
  return kResultOk;
}

int CHalvorn_IAxisProtocol::ReadStatus(int axis) {
  std::vector<uint8_t> reply;
  const int r = mount->Conv({axis, 'f', {}}, &reply);
  if (r != kResultOk) return r;
  if (reply.size() < 5) return kResultRefused;  // '=', three characters, CR
  const uint8_t c1 = reply[1], c2 = reply[2], c3 = reply[3];
  int32_t word = 0;
  if ((c2 & 1) == 0) word |= kAxisStopped;
  else word |= (c1 & 1) ? kAxisSlewRunning : kAxisGotoRunning;
  if ((c1 & 2) == 0) word |= kAxisForward;
  if (c1 & 4) word |= kAxisHighSpeed;
  if ((c3 & 1) == 0) word |= kAxisNotInitialised;
  mount->SetAxisStatus(axis, word);
  return kResultOk;
}

int CHalvorn_IAxisProtocol::GotoTarget(int axis, double radians) {
  int r = ReadPosition(axis);
  if (r != kResultOk) return r;
  const double delta = radians - mount->GetCachedPosition(axis);
  // A distance 'H' cannot carry (or no distance at all) would send the axis somewhere nobody
  // asked for: refused before anything is sent.
  if (!std::isfinite(delta)) return kResultRefused;
  const int64_t n64 = std::llabs(static_cast<int64_t>(protocol->AngleToSteps(axis, delta)));
  if (n64 > CMC_Halvorn::kMaxStepPeriod) return kResultRefused;
  const int n = static_cast<int>(n64);
  if (n == 0) return kResultOk;
  const bool forward = delta > 0;
  const int i = CMount::Idx(axis);
  const MotionMode mode = MakeMotionMode(forward, n > mount->gotoHighSpeedThreshold[i], true);
  if ((r = mount->SetMotionMode(axis, mode)) != kResultOk) return r;
  if ((r = mount->SetGotoDistance(axis, n)) != kResultOk) return r;
  if ((r = mount->SetBrakeDistance(axis, mount->brakeDistance[i])) != kResultOk) return r;
  if ((r = mount->StartMotion(axis)) != kResultOk) return r;
  mount->SetAxisStatus(axis, kAxisGotoRunning | (forward ? kAxisForward : 0));
  mount->SetLastDirection(axis, forward);
  mount->SetLastSpeed(axis, Nullable<double>());
  return kResultOk;
}

int CHalvorn_IAxisProtocol::StopAxis(int axis) {
  // Until the device confirms, neither the mode nor the speed is known: the device may have
  // stopped with its answer lost. A following slew then reads the status and starts from no
  // speed instead of adding to the one from before the stop.
  mount->InvalidateMotionMode(axis);
  mount->SetLastSpeed(axis, Nullable<double>());
  const int r = mount->Conv({axis, mount->instantStop.load() ? 'L' : 'K', {}}, nullptr);
  if (r == kResultOk) mount->SetLastSpeed(axis, 0.0);
  return r;
}

int CHalvorn_IAxisProtocol::StopBothAndWait(CancelCallback& cancel) {
  if (cancel.IsCancelled()) return kResultCancelled;
  int r = StopAxis(0);
  if (r != kResultOk) return r;
  if (cancel.IsCancelled()) return kResultCancelled;
  r = StopAxis(1);
  if (r != kResultOk) return r;
  for (;;) {
    if (cancel.IsCancelled()) return kResultCancelled;
    if ((r = ReadStatus(0)) != kResultOk) return r;
    if (cancel.IsCancelled()) return kResultCancelled;
    if ((r = ReadStatus(1)) != kResultOk) return r;
    if ((mount->GetAxisStatus(0) & kAxisStopped) && (mount->GetAxisStatus(1) & kAxisStopped))
      return kResultOk;
    if (cancel.Sleep(kStopPollMs)) return kResultCancelled;
  }
}

int CHalvorn_IAxisProtocol::SetAxisSpeed(int axis, double radiansPerSecond, CancelCallback& cancel) {
  const int i = CMount::Idx(axis);
  double v = radiansPerSecond * mount->speedMultiplier.load();
  // No speed at all is a request to stop; infinities are clamped like any speed beyond the limit.
  if (std::isnan(v)) v = 0.0;
  v = std::clamp(v, -CMC_Halvorn::kSpeedLimit, CMC_Halvorn::kSpeedLimit);
  const double a = std::fabs(v);
  if (a <= CMC_Halvorn::kStopThreshold) {
    if (cancel.IsCancelled()) return kResultCancelled;
    return StopAxis(axis);
  }
  const bool highSpeed = a > CMC_Halvorn::kHighSpeedThreshold;
  // Without usable factors the period would come out as 0 and run the axis flat out: refuse
  // before anything is sent.
  const double factor = protocol->speedFactor[i];
  if (!(factor > 0.0) || !std::isfinite(factor)) return kResultRefused;
  if (highSpeed && mount->highSpeedRatio[i] <= 0) return kResultRefused;
  if (cancel.IsCancelled()) return kResultCancelled;

  bool speedOnly = false;
  int r = mount->Slew(axis, v, cancel, &speedOnly);
  if (r != kResultOk) return r;
  if (v != 0) {
    mount->SetLastDirection(axis, v > 0);
    mount->SetAxisStatusBits(axis, kAxisForward, v > 0);
  }
  const double f = highSpeed ? static_cast<double>(mount->highSpeedRatio[i]) : 1.0;
  int period = protocol->SpeedToStepPeriod(axis, a / f);
  const int version = protocol->boardVersion[0].Value();
  if (version == 0x010600 || version == 0x010601) period -= CMC_Halvorn::kStepPeriodCorrection;
  if (cancel.IsCancelled()) return kResultCancelled;
  // A period beyond 24 bits would lose its high bits on the way and run the axis far too fast.
  period = std::clamp(period, CMC_Halvorn::kMinStepPeriod, CMC_Halvorn::kMaxStepPeriod);
  if ((r = mount->SetStepPeriod(axis, period)) != kResultOk) return r;
  if (!speedOnly) {
    if (cancel.IsCancelled()) return kResultCancelled;
    if ((r = mount->StartMotion(axis)) != kResultOk) return r;
  }
  mount->SetLastSpeed(axis, v);
  return kResultOk;
}

int CMC_Halvorn::Slew(int axis, double v, CancelCallback cancel, bool* speedOnlyOut) {
  const double a = std::fabs(v);
  const MotionMode wanted = MakeMotionMode(v > 0, a > kHighSpeedThreshold, false);
  const MotionMode cached = GetMotionModeCache(axis);
  const bool speedOnly = cached.valid && cached.forward == wanted.forward &&
                         cached.highSpeed == wanted.highSpeed && !cached.gotoMode &&
                         a <= kHighSpeedThreshold;
  if (cached.valid) {
    const MotionMode last = MakeMotionMode(cached.forward, cached.highSpeed, cached.gotoMode);
    Trace("Slew Axis%d: new: %s last: %s", axis, wanted.text, last.text);
  } else {
    Trace("Slew Axis%d: new: %s last: (none)", axis, wanted.text);
  }
  if (speedOnly) Trace("Slew Axis%d: change speed only", axis);
  else Trace("Slew Axis%d: need to set mode", axis);
  if (speedOnlyOut) *speedOnlyOut = speedOnly;
  if (speedOnly) return kResultOk;

  if (cancel.IsCancelled()) return kResultCancelled;
  int r = axisProtocol.ReadStatus(axis);
  if (r != kResultOk) return r;
  const int32_t w = GetAxisStatus(axis);
  if (!(w & kAxisStopped)) {
    // A low-speed slew runs and a low-speed slew is wanted: only a reversal needs a stop (the
    // caller then sends the new period and 'J').
    const bool lowSlewRunning = !(w & kAxisGotoRunning) && !(w & kAxisHighSpeed);
    if (lowSlewRunning && a < kHighSpeedThreshold && ((w & kAxisForward) != 0) == wanted.forward)
      return kResultOk;
    Trace("Slew Axis%d: need to stop axis", axis);
    if (cancel.IsCancelled()) return kResultCancelled;
    if ((r = axisProtocol.StopAxis(axis)) != kResultOk) return r;
    for (;;) {
      if (cancel.IsCancelled()) return kResultCancelled;
      if ((r = axisProtocol.ReadStatus(axis)) != kResultOk) return r;
      if (GetAxisStatus(axis) & kAxisStopped) {
        Trace("Slew Axis%d: stopped axis", axis);
        break;
      }
      if (cancel.Sleep(kSlewStopPollMs)) return kResultCancelled;
    }
  }
  if (cancel.IsCancelled()) return kResultCancelled;
  return SetMotionMode(axis, wanted);
}

}  // namespace HV
