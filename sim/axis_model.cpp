// One axis of the device model. See axis_model.h.
#include "sim/axis_model.h"

#include <algorithm>

namespace tracker_sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

double StepsPerSecondOfRadians(double radPerS, const DeviceConstants& k) {
  return radPerS * k.stepsPerRevolution / kTwoPi;
}

}  // namespace

void AxisModel::StartStop(double v, bool ramp, int64_t simNow, const DeviceConstants& k) {
  if (ramp && v != 0 && k.stopRampMs > 0) {
    s.motion = Motion::Stopping;
    rampV0 = v;
    rampStartMs = simNow;
    s.velocity = v;
  } else {
    s.motion = Motion::Stopped;
    s.velocity = 0;
    gotoActive = false;
  }
}

void AxisModel::Advance(int64_t from, int64_t to, const DeviceConstants& k) {
  if (s.owner != Owner::Host || s.motion == Motion::Stopped || to <= from) return;
  double disp = 0;
  if (s.motion == Motion::Running) {
    disp = s.velocity * static_cast<double>(to - from) / 1000.0;
  } else {
    const double r = static_cast<double>(k.stopRampMs) / 1000.0;
    const double t1 = std::min(static_cast<double>(from - rampStartMs) / 1000.0, r);
    const double t2 = std::min(static_cast<double>(to - rampStartMs) / 1000.0, r);
    auto f = [&](double t) { return rampV0 * (t - t * t / (2 * r)); };
    disp = f(t2) - f(t1);
    if (t2 >= r) {
      s.motion = Motion::Stopped;
      s.velocity = 0;
    } else {
      s.velocity = rampV0 * (1 - t2 / r);
    }
  }
  if (disp != 0) lastBackward = disp < 0;
  double next = s.position + disp;
  if (gotoActive) {
    const double remaining = gotoTarget - s.position;
    if ((remaining >= 0 && next >= gotoTarget) || (remaining <= 0 && next <= gotoTarget)) {
      next = gotoTarget;
      s.motion = Motion::Stopped;
      s.velocity = 0;
      gotoActive = false;
    }
  }
  if (s.motion == Motion::Stopped) gotoActive = false;
  s.position = next;
}

double AxisModel::SlewVelocity(const DeviceConstants& k) const {
  if (s.period == 0) return 0;
  double v = static_cast<double>(k.timerFrequency) / s.period;
  if (s.highSpeed) v *= k.highSpeedRatio;
  return s.backward ? -v : v;
}

bool AxisModel::StartMotion(const DeviceConstants& k) {
  if (!s.gotoMode) {
    if (s.period == 0) return false;
    s.velocity = SlewVelocity(k);
    s.motion = Motion::Running;
    gotoActive = false;
    if (s.velocity != 0) lastBackward = s.velocity < 0;
    return true;
  }
  if (s.gotoDistance == 0) return true;
  const double speed = StepsPerSecondOfRadians(s.highSpeed ? k.gotoSpeedHighRadS : k.gotoSpeedLowRadS, k);
  const double dir = s.backward ? -1.0 : 1.0;
  gotoActive = true;
  gotoTarget = s.position + dir * s.gotoDistance;
  s.velocity = dir * speed;
  s.motion = speed > 0 ? Motion::Running : Motion::Stopped;
  lastBackward = dir < 0;
  return true;
}

void AxisModel::SetPosition(double p) {
  if (gotoActive) gotoTarget += p - s.position;
  s.position = p;
}

void AxisModel::MoveTo(double p) {
  if (p != s.position) lastBackward = p < s.position;
  s.position = p;
}

void AxisModel::Halt() {
  s.motion = Motion::Stopped;
  s.velocity = 0;
  gotoActive = false;
}

std::string AxisModel::Status(bool finishHold) const {
  char c1, c2;
  if (s.owner == Owner::Host) {
    c1 = static_cast<char>('0' + (s.gotoMode ? 0 : 1) + (s.backward ? 2 : 0) + (s.highSpeed ? 4 : 0));
    c2 = s.motion != Motion::Stopped ? '1' : '0';
  } else {
    c1 = static_cast<char>('0' + 1 + (lastBackward ? 2 : 0));
    const bool holding = s.owner == Owner::Task && finishHold;
    c2 = holding ? '0' : '1';
  }
  if (stuckLatched) c2 = '1';
  const char c3 = s.initialised ? '1' : '0';
  return std::string{c1, c2, c3};
}

}  // namespace tracker_sim
