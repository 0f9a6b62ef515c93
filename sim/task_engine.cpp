// The shooting task of the device model. See task_engine.h.
#include "sim/task_engine.h"

#include <algorithm>
#include <cmath>

namespace tracker_sim {

LatchedTask TaskEngine::Latch(const RegisterMap& regs) const {
  LatchedTask l;
  l.reg36 = static_cast<int32_t>(regs.GetInt(36, 4));
  l.reg40 = regs.Get(40);
  l.reg44 = static_cast<int32_t>(regs.GetInt(44, 4));
  l.reg48 = regs.GetInt(48, 4);
  l.reg52 = static_cast<int32_t>(regs.GetInt(52, 4));
  l.reg56 = regs.Get(56);
  l.reg60 = regs.GetInt(60, 4);
  l.reg64 = static_cast<int32_t>(regs.GetInt(64, 4));
  l.reg68 = static_cast<int32_t>(regs.GetInt(68, 4));
  l.reg72 = regs.Get(72);
  l.reg76 = regs.GetInt(76, 4);
  if (prof_ == Profile::V3_10) {
    l.reg416 = regs.Get(416);
    l.reg440 = static_cast<int32_t>(regs.GetInt(440, 4));
  }
  return l;
}

double TaskEngine::TaskSpeed(const LatchedTask& l) const {  // steps per second
  return l.reg36 > 0 ? static_cast<double>(cfg_.constants.timerFrequency) / l.reg36 : 0.0;
}

// The effective frame period in milliseconds, from the latched registers.
double TaskEngine::PeriodMs(const LatchedTask& l) const {
  const bool ms = prof_ == Profile::V3_10;
  const double fpMs = ms ? static_cast<double>(l.reg48) : static_cast<double>(l.reg48) * 1000.0;
  if (!(ms && l.reg416 != 0)) return fpMs;
  const double fp = fpMs / 1000.0;
  const double e = std::max(0, l.reg44) / 10.0;
  const double gap = fp - e;
  const double b = 5.0 > gap ? 5.0 : gap;
  const double u = TaskSpeed(l);
  // A task without speed would never finish its dithering move; count it as no move.
  const double move = u > 0 ? std::fabs(static_cast<double>(l.reg440)) / u : 0.0;
  const double m = move > b ? move : b;
  return (e + 0.5 * b + 0.25 * (b + m)) * 1000.0;
}

// Axis 1 under the task at sim time t (ms).
double TaskEngine::PositionAt(double t) const {
  const LatchedTask& l = task_.latched;
  if (Limited()) t = std::min(t, taskEndMs_);
  const double el = std::max(0.0, t - static_cast<double>(task_.t0Ms)) / 1000.0;
  double s = 0;
  if (task_.mode == 1 || task_.mode == 4) {
    s = TaskSpeed(l) * el;
  } else if (periodMs_ > 0) {
    const double p = periodMs_ / 1000.0;
    const double j = std::floor(el / p);
    const double tau = el - j * p;
    const double e = std::min(std::max(0, l.reg44) / 10.0, p);
    const double move = p - e;
    s = j * l.reg68;
    if (move > 0 && tau > e) s += l.reg68 * (tau - e) / move;
  }
  const double sigma = l.reg40 == 0 ? 1.0 : -1.0;
  // Swing: back and forth over register 60's range, in whole degrees.
  if (l.reg56 != 0 && l.reg60 > 0) {
    const double range = std::llround(static_cast<double>(l.reg60) * cfg_.constants.stepsPerRevolution / 360.0);
    if (range > 0) {
      double m = std::fmod(s, 2 * range);
      if (m < 0) m += 2 * range;
      s = m <= range ? m : 2 * range - m;
    }
  }
  return task_.startPosition + sigma * s;
}

void TaskEngine::Start(int mode, const LatchedTask& l, int64_t simNow, double startPosition) {
  task_ = TaskState{};
  task_.phase = TaskPhase::Running;
  task_.mode = mode;
  task_.latched = l;
  task_.t0Ms = simNow;
  task_.limit = l.reg52;
  task_.count = 0;
  task_.everStarted = true;
  periodMs_ = PeriodMs(l);
  task_.periodS = periodMs_ / 1000.0;
  taskEndMs_ = static_cast<double>(simNow) + static_cast<double>(task_.limit) * periodMs_;
  task_.startPosition = startPosition;
  haveLast_ = true;
  lastLatched_ = l;
  lastMode_ = mode;
}

double TaskEngine::VelocityAt(int64_t simNow) const {
  if (task_.phase != TaskPhase::Running) return 0;
  const double t = static_cast<double>(simNow);
  double v = 0;
  if (t - 1 >= static_cast<double>(task_.t0Ms)) v = (PositionAt(t) - PositionAt(t - 1)) * 1000.0;
  if (Limited() && t >= taskEndMs_) v = 0;
  return v;
}

void TaskEngine::Stop() {
  task_.phase = TaskPhase::Idle;
  task_.mode = 0;
}

TaskEngine::Step TaskEngine::Advance(int64_t simNow) {
  Step step;
  if (task_.phase == TaskPhase::Idle) return step;
  step.ran = true;
  const double t = static_cast<double>(simNow);
  if (task_.phase == TaskPhase::Running) {
    if (periodMs_ > 0) {
      double n = std::floor((t - static_cast<double>(task_.t0Ms)) / periodMs_);
      if (task_.limit > 0) n = std::min(n, static_cast<double>(task_.limit));
      task_.count = static_cast<int64_t>(std::clamp(n, 0.0, 9.0e15));
    }
    step.drives = true;
    step.position = PositionAt(t);
    if (Limited() && t >= taskEndMs_) {
      task_.count = task_.limit;
      task_.phase = TaskPhase::FinishHold;
      holdEndMs_ = taskEndMs_ + static_cast<double>(cfg_.timings.finishHoldMs);
    }
  }
  if (task_.phase == TaskPhase::FinishHold && t >= holdEndMs_) {
    Stop();
    step.ended = true;
  }
  return step;
}

void TaskEngine::SyncStatus(RegisterMap& regs) {
  if (task_.mode != syncedMode_) {
    regs.PutInt(kRegRunState, static_cast<uint32_t>(task_.mode), 4);
    syncedMode_ = task_.mode;
  }
  if (task_.count != syncedCount_) {
    regs.PutInt(kRegShots, static_cast<uint32_t>(static_cast<uint64_t>(task_.count)), 4);
    syncedCount_ = task_.count;
  }
}

void TaskEngine::PowerCycle() {
  task_.phase = TaskPhase::Idle;
  task_.mode = 0;
  task_.count = 0;
}

}  // namespace tracker_sim
