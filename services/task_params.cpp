#include "services/task_params.h"

#include <cmath>
#include <limits>

#include "core/clock.h"

double EffectiveFramePeriod(const TaskParams& task) {
  if (!task.dithering) return task.framePeriod;
  const double gap = task.framePeriod - task.exposure;
  const double b = 5.0 > gap ? 5.0 : gap;
  const double move = task.ditherRange / task.speed;  // seconds to cross the range
  const double m = move > b ? move : b;
  return task.exposure + 0.5 * b + 0.25 * (b + m);
}

double AstroTimelapsePeriod(double exposure, double speedRadPerSec) {
  // The tracked angle over 51 times the sidereal rate, plus the device's fixed frame overheads.
  double period = exposure + exposure * speedRadPerSec / 0.0037189790810629175;
  period += 0.47577077995433387;
  period += 0.7371969116479914;
  period += 1.2637661342536994;
  period += 1.5165193611044392;
  return period;
}

double GetMaxSpeed() { return 0.00363610260832152; }

namespace {

// Truncates toward zero into the int32 range; NaN gives 0.
int32_t TruncToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

}  // namespace

TaskProgress& ComputeTaskProgress(TaskProgress& out, const TaskParams& task,
                                  const DeviceStatus* status) {
  out = TaskProgress{};
  out.nowMs = static_cast<uint32_t>(HV::GetTickMs());
  out.deviceCount = -1;
  int32_t count = -1;
  const double period = task.effectivePeriod;
  if (status) {
    if (status->state != 0) {
      count = status->shotsTaken;
      out.deviceCount = count;
    }
    // The photos counted (or, idle, one period ahead) place the start before the reading.
    const long double offset = static_cast<long double>(period * count) * -1000.0L;
    long double start = static_cast<long double>(status->readTimeMs) + offset;
    // An offset with no finite value places the start at the reading itself.
    if (!std::isfinite(static_cast<double>(start)) || std::fabs(start) >= 9.0e18L)
      start = status->readTimeMs;
    out.startMs = static_cast<uint32_t>(static_cast<int64_t>(start));
  } else {
    out.startMs = task.startTimeMs;
  }
  out.fromStatus = status != nullptr;
  out.photoLimit = task.photoCount;
  out.period = period;

  // Signed 32-bit difference of the two stamps: right across the counter's wrap; a start ahead
  // of the clock gives a negative time, raised to 0 below.
  const double e = static_cast<int32_t>(out.nowMs - out.startMs) / 1000.0;
  out.unlimited = out.photoLimit == 0;
  if (out.photoLimit != 0 && count >= 0 && count == out.photoLimit) {
    out.countReached = true;
    out.finished = true;
    out.elapsed = period * out.photoLimit;
  } else if (out.photoLimit != 0) {
    const double total = period * out.photoLimit;
    out.finished = e >= total;
    out.elapsed = out.finished ? total : (e < 0 ? 0 : e);
  } else {
    out.finished = false;
    out.elapsed = e < 0 ? 0 : e;
  }

  // Frames and fractions need a period with a value; otherwise none are done.
  if (period != 0 && std::isfinite(period)) {
    out.photosDone = TruncToInt32(out.elapsed / period);
    out.fractionTotal = out.unlimited ? 0 : out.elapsed / (period * out.photoLimit);
    out.fractionFrame = (out.elapsed - period * out.photosDone) / period;
    if (!std::isfinite(out.fractionTotal)) out.fractionTotal = 0;
    if (!std::isfinite(out.fractionFrame)) out.fractionFrame = 0;
  }
  return out;
}
