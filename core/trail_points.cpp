#include "core/trail_points.h"

#include <cmath>
#include <limits>

#include "core/motion_tasks.h"
#include "platform/std/exception.h"

namespace HV {

namespace {

// The point due this long from now is the one a slew aims at.
constexpr double kSlewAheadMs = 5000.0;

int64_t Trunc64(double x) { return static_cast<int64_t>(x); }

}  // namespace

int32_t TruncToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// ---- CTrailPoints ----

uint32_t CTrailPoints::Count() const {
  const size_t n = points.size();
  if (!guardPoints) return static_cast<uint32_t>(n);
  return n < 3 ? 0 : static_cast<uint32_t>(n - 3);
}

int64_t CTrailPoints::FirstPointTime() const {
  const double g = guardPoints ? 1.0 : 0.0;
  return Trunc64(static_cast<double>(startMs) + intervalUs / 1000.0 * g);
}

int64_t CTrailPoints::PointTime(int i) const {
  return Trunc64(static_cast<double>(FirstPointTime()) + intervalUs / 1000.0 * i);
}

TrailPoint CTrailPoints::Point(unsigned i) const {
  return points.at(static_cast<size_t>(i) + (guardPoints ? 1 : 0));
}

TrailPoint CTrailPoints::Speed(unsigned i) const {
  if (!guardPoints) throw Exception("No speed");
  const size_t k = i;
  const TrailPoint& p0 = points.at(k);
  const TrailPoint& p1 = points.at(k + 1);
  const TrailPoint& p2 = points.at(k + 2);
  const TrailPoint& p3 = points.at(k + 3);
  const double perSecond = 1000000.0 / intervalUs;
  auto d = [perSecond](double a, double b, double c, double e) {
    return (-a / 3 - b / 2 + c - e / 6) * perSecond;
  };
  return {d(p0.axis0, p1.axis0, p2.axis0, p3.axis0), d(p0.axis1, p1.axis1, p2.axis1, p3.axis1)};
}

// ---- TrailPointSchedule ----

Nullable<DueTrailPoint> TrailPointSchedule::DuePoint(int64_t nowMs) const {
  int64_t i = TruncToInt32(static_cast<double>(nowMs - firstTimeMs) / (intervalUs * 0.001));
  if (static_cast<int64_t>(nextIndex) >= i) i = nextIndex;
  if (i >= static_cast<int64_t>(count)) return {};
  return DueTrailPoint{static_cast<uint32_t>(i),
                       Trunc64(static_cast<double>(firstTimeMs) + intervalUs / 1000.0 * i)};
}

void TrailPointSchedule::MarkUsed(uint32_t index) {
  if (index < nextIndex) throw Exception("Used point already recorded");
  nextIndex = index + 1;
}

// ---- CTrailPointsSlewToHelper ----

int CTrailPointsSlewToHelper::SlewTo(const CTrailPoints& trail, uint32_t leadMs,
                                     CancelCallback cancel, Nullable<uint32_t>* startIndex) {
  const int64_t t0 = trail.FirstPointTime();
  const uint32_t n = trail.Count();
  const uint32_t iv = trail.intervalUs;
  for (;;) {
    const int64_t now = clock_->GetMs();
    int32_t i = TruncToInt32((static_cast<double>(now - t0) + kSlewAheadMs) / (iv * 0.001));
    if (i < 0) i = 0;
    if (static_cast<uint32_t>(i) >= n) {
      startIndex->Reset();
      return 0;
    }
    const int64_t tp = Trunc64(static_cast<double>(t0) + iv / 1000.0 * i);
    const TrailPoint p = trail.Point(static_cast<unsigned>(i));
    const double target[2] = {p.axis0, p.axis1};
    const CancelCallback copy = cancel;
    const int r = mover_->MoveTo(target, copy);
    if (r != 0) return r;
    if (clock_->GetMs() + static_cast<int64_t>(leadMs) < tp) {
      *startIndex = static_cast<uint32_t>(i);
      return 0;
    }
  }
}

}  // namespace HV
