#include "services/polar_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/astro_math.h"

namespace HV {

double ReticleUnit(double width, double height, bool north) {
  // Single precision, as the canvas works in it.
  const float cx = static_cast<float>(width) * 0.5f;
  const float cy = static_cast<float>(height) * 0.5f;
  return std::min(cx, cy) / (north ? 484.0 : 1600.0);
}

double ReticleStroke(double unit) { return std::max(1.5, 6.0 * unit); }

double MarkRadius(double discUnits, double unit, double largestUnits) {
  return discUnits * std::max(unit, kMinMarkPixels / largestUnits);
}

ReticlePoint ReticlePlace(double cx, double cy, double r, double a) {
  return {cx + r * std::sin(a), cy - r * std::cos(a)};
}

std::array<StarMark, 4> OctansMarks(int64_t ticks, double lst) {
  std::array<StarMark, 4> marks;
  for (size_t i = 0; i < kOctansStars.size(); ++i) {
    const AnglePair p = PrecessFromJ2000At(ticks, kOctansStars[i].ra, kOctansStars[i].dec, 0, 0);
    marks[i].angle = lst - p.first + std::numbers::pi;
    marks[i].radiusUnits = (std::numbers::pi / 2 + p.second) * 28000.0;
  }
  return marks;
}

std::array<StarMark, 4> OctansMarksAt(int64_t ticks, double longitude) {
  return OctansMarks(ticks, GetSiderealTimeAt(ticks, longitude));
}

}  // namespace HV
