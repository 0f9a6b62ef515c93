// Rise and set of a sky position in local clock hours, and the Sun's visibility now.
#include "services/visibility.h"

#include <time.h>

#include <cmath>
#include <numbers>

#include "services/loc_manager.h"

namespace HV {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kDegPerRad = 57.29577951308232;
// Sine of the altitude -0.5667 degrees (34' below the horizon) at which rise and set count.
constexpr double kSinRiseAltitude = -0.009890618735694245;
constexpr double kSiderealToSolar = 0.99726852;
// Hour angle in degrees to solar hours: / 15 * 0.99726852.
constexpr double kHalfArcPerDegree = 0.066484568;
constexpr double kMarginHours = 1.0 / 6.0;

struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The host's local broken-down time of the given ticks.
ClockTime LocalClockAt(int64_t ticks) {
  int64_t seconds = ticks / kTicksPerSecond;
  if (ticks % kTicksPerSecond < 0) --seconds;
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  return {local.tm_hour, local.tm_min, local.tm_sec};
}

// Cosine of the hour angle at which the position stands 34' below the horizon; outside
// [-1, 1] when it never crosses that altitude.
float RiseHourAngleCosine(const RiseSetWork& work) {
  const double phi = static_cast<double>(work.latitude) / kDegPerRad;
  const double delta = static_cast<double>(work.dec) / kDegPerRad;
  return static_cast<float>((kSinRiseAltitude - std::sin(phi) * std::sin(delta)) /
                            (std::cos(phi) * std::cos(delta)));
}

// One step of folding into [0, 24). A hair below 0 would round to 24 when a day is added: that
// is 0.
float WrapDayOnce(float h) {
  if (h >= 24.0f) h -= 24.0f;
  if (h < 0.0f) h += 24.0f;
  return h >= 24.0f ? 0.0f : h;
}

}  // namespace

AnglePair GetSunPosition() {
  const double n = NowJulianDate() - kJulianDateJ2000;
  const double L = 4.89497 + 0.01720279 * n;
  const double g = 6.24004 + 0.01720197 * n;
  const double lambda = L + 0.03342 * std::sin(g) + 0.00035 * std::sin(2.0 * g);
  const double eps = 0.40905 - 7e-09 * n;
  const double ra = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda));
  const double dec = std::asin(std::sin(eps) * std::sin(lambda));
  return {ra, dec};
}

int SolveRiseSetTimes(RiseSetWork& work) {
  const float cosH0 = RiseHourAngleCosine(work);
  if (cosH0 > 1.0f || cosH0 < -1.0f) return -1;
  const float h0 = static_cast<float>(std::acos(static_cast<double>(cosH0)) * kRadToDeg);

  float s = static_cast<float>(static_cast<double>(work.siderealSeconds) / 3600.0);
  while (s >= 24.0f) s -= 24.0f;
  const float t =
      static_cast<float>(work.hour + work.minute / 60.0 + work.second / 3600.0);

  // Sidereal hours until culmination, folded into [-12, 12].
  float d = static_cast<float>(static_cast<double>(work.ra) / 15.0 - s);
  if (d > 12.0f) d -= 24.0f;
  if (d < -12.0f) d += 24.0f;

  const float transit = WrapDayOnce(static_cast<float>(t + d * kSiderealToSolar));
  const float halfArc = static_cast<float>(h0 * kHalfArcPerDegree);
  work.siderealHour = s;
  work.transit = transit;
  work.rise = WrapDayOnce(transit - halfArc);
  work.set = WrapDayOnce(transit + halfArc);
  return 1;
}

RiseSetInfo ComputeRiseSet(const AnglePair& position) {
  const CLocManager* loc = CLocManager::Instance();
  RiseSetWork work;
  work.ra = static_cast<float>(position.first * kRadToDeg);
  work.dec = static_cast<float>(position.second * kRadToDeg);
  work.latitude = static_cast<float>(loc->GetLatitude() * kRadToDeg);

  const int64_t ticks = NowTicks();
  const double lst = GetSiderealTimeAt(ticks, loc->GetLongitude());
  work.siderealSeconds = static_cast<int32_t>(std::trunc(lst * 86400.0 / (2.0 * kPi)));
  const ClockTime clock = LocalClockAt(ticks);
  work.hour = static_cast<uint8_t>(clock.hour);
  work.minute = static_cast<uint8_t>(clock.minute);
  work.second = static_cast<uint8_t>(clock.second);

  RiseSetInfo info;
  // Latitude 0 counts as northern and declination 0 as north.
  const bool latNorth = work.latitude >= 0.0f;
  const bool decNorth = work.dec >= 0.0f;
  const bool circumpolar = 90.0f - std::fabs(work.dec) <= std::fabs(work.latitude);
  if (circumpolar) {
    info.status = latNorth == decNorth ? RISESET_ALWAYS_UP : RISESET_NEVER_UP;
    return info;
  }
  if (SolveRiseSetTimes(work) < 0) {
    // Next to the boundary the lowered horizon keeps the position up (or down) all day.
    info.status = RiseHourAngleCosine(work) < -1.0f ? RISESET_ALWAYS_UP : RISESET_NEVER_UP;
    return info;
  }
  info.rise = work.rise;
  info.transit = work.transit;
  info.set = work.set;
  return info;
}

bool SunVisibleAt(const RiseSetInfo& info, double clockHours) {
  if (info.status == RISESET_ALWAYS_UP) return true;
  if (info.status == RISESET_NEVER_UP) return false;
  const double from = info.rise - kMarginHours;
  const double to = info.set + kMarginHours;
  if (info.set >= info.rise) return from < clockHours && clockHours < to;
  return clockHours > from || clockHours < to;
}

bool IsSunVisible() {
  const RiseSetInfo info = ComputeRiseSet(GetSunPosition());
  const ClockTime clock = LocalClockAt(NowTicks());
  const double t = clock.hour + (clock.minute + clock.second / 60.0) / 60.0;
  return SunVisibleAt(info, t);
}

}  // namespace HV
