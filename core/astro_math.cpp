// Time and sky geometry: sidereal time, precession, equatorial/horizontal conversions, the
// coordinate-kind chain with refraction, rate classification and rounding.
#include "core/astro_math.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/observer_location.h"
#include "platform/std/exception.h"
#include "platform/std/time_source.h"

namespace HV {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kSecondsPerDay = 86400.0;
// 2000-01-01 00:00:00 UTC in ticks.
constexpr int64_t kJ2000MidnightTicks = 9466848000000000LL;
constexpr double kSecondsPerJulianYear = 365.25 * 86400.0;

// The simulated-time override; cleared at start-up, set only by tests.
std::atomic<bool> g_simulated{false};
std::atomic<int64_t> g_simulatedTicks{0};

// asin of a value that may leave [-1, 1] by rounding only (a position exactly at a pole or the
// zenith); NaN stays NaN.
double SafeAsin(double x) {
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return std::asin(x);
}

// Greenwich mean sidereal time in hours, fmod keeping the sign of its argument.
double GmstHours(int64_t ticks) {
  const double d = static_cast<double>(ticks) / 1e7 / kSecondsPerDay + kJulianDateUnixEpoch -
                   kJulianDateJ2000;
  return std::fmod(18.697374558 + 24.06570982441908 * d, 24.0);
}

double PressureRatio(double siteAltitude) {
  // The pressure in hPa falls by 1.33 for every 12 m of site altitude.
  return (1013.0 + siteAltitude / (-12.0) * 1.33) / 1013.0;
}

U_ASTRO_COORD StepUp(const U_ASTRO_COORD& from, double lmst, const ObserverSite& site) {
  switch (from.kind) {
    case COORD_RA_DEC:
      return {WrapAnglePi(lmst - from.first), from.second, COORD_HA_DEC};
    case COORD_HA_DEC: {
      const AnglePair h = EquatorialToHorizontal(from.first, from.second, site.latitude);
      return {h.first, h.second, COORD_AZ_ALT};
    }
    case COORD_AZ_ALT:
      return {from.first,
              from.second + RefractionFromGeometric(from.second, site.altitude, site.temperature),
              COORD_AZ_ALT_APPARENT};
    default: {  // COORD_AZ_ALT_APPARENT
      const AnglePair e = HorizontalToEquatorial(from.first, from.second, site.latitude);
      return {e.first, e.second, COORD_HA_DEC_APPARENT};
    }
  }
}

U_ASTRO_COORD StepDown(const U_ASTRO_COORD& from, double lmst, const ObserverSite& site) {
  switch (from.kind) {
    case COORD_HA_DEC:
      return {WrapAngle2Pi(lmst - from.first), from.second, COORD_RA_DEC};
    case COORD_AZ_ALT: {
      const AnglePair e = HorizontalToEquatorial(from.first, from.second, site.latitude);
      return {e.first, e.second, COORD_HA_DEC};
    }
    case COORD_AZ_ALT_APPARENT:
      return {from.first,
              from.second + RefractionFromApparent(from.second, site.altitude, site.temperature),
              COORD_AZ_ALT};
    default: {  // COORD_HA_DEC_APPARENT
      const AnglePair h = EquatorialToHorizontal(from.first, from.second, site.latitude);
      return {h.first, h.second, COORD_AZ_ALT_APPARENT};
    }
  }
}

bool IsKnownKind(int kind) { return kind >= 0 && kind < kAstroCoordKinds; }

}  // namespace

// --- Time ---

int64_t NowTicks() {
  if (g_simulated.load(std::memory_order_acquire))
    return g_simulatedTicks.load(std::memory_order_relaxed);
  return plat::WallMs() * 10000;
}

void SetSimulatedTicks(int64_t ticks) {
  g_simulatedTicks.store(ticks, std::memory_order_relaxed);
  g_simulated.store(true, std::memory_order_release);
}

void ClearSimulatedTime() {
  g_simulated.store(false, std::memory_order_release);
  g_simulatedTicks.store(0, std::memory_order_relaxed);
}

double TicksToJulianDate(int64_t ticks) {
  return static_cast<double>(ticks) / 1e7 / kSecondsPerDay + kJulianDateUnixEpoch;
}

double NowJulianDate() { return TicksToJulianDate(NowTicks()); }

double GetSiderealTimeAt(int64_t ticks, double longitude) {
  // Longitude is positive towards the west, so subtracting it gives local time.
  return WrapAngle2Pi(GmstHours(ticks) * kTwoPi / 24.0 - longitude);
}

double GetLocalSiderealTime() {
  return GetSiderealTimeAt(NowTicks(), CObserverLocation::Instance()->GetLongitude());
}

// --- Angles ---

double WrapAngle2Pi(double x) {
  double y = x - std::floor(x / kTwoPi) * kTwoPi;
  // Rounding can leave y a hair outside [0, 2 pi): some turns away from 0 the product can
  // overshoot x next to a whole turn (y = -1e-14), and a negative x too small for x / 2 pi to
  // register stays negative. Add a turn to those; a tiny negative x then gives x + 2 pi, which
  // rounds to exactly 2 pi: fold that to 0.
  if (y < 0.0) y += kTwoPi;
  return y >= kTwoPi ? 0.0 : y;
}

double WrapAnglePi(double x) {
  const double y = WrapAngle2Pi(x);
  return y < kPi ? y : y - kTwoPi;
}

AnglePair PrecessFromJ2000At(int64_t ticks, double ra, double dec, double pmRa, double pmDec) {
  const double raSecondsPerYear = 3.075 + 1.336 * std::sin(ra) * std::tan(dec) + pmRa;
  const double raPerYear = raSecondsPerYear * 15.0 / 3600.0 * kDegToRad;
  const double decArcsecPerYear = 20.04 * std::cos(ra) + pmDec;
  const double decPerYear = decArcsecPerYear / 3600.0 * kDegToRad;
  // Whole seconds since 2000-01-01 00:00 UTC, truncated towards zero.
  const int64_t seconds = (ticks - kJ2000MidnightTicks) / kTicksPerSecond;
  const double years = static_cast<double>(seconds) / kSecondsPerJulianYear;
  return {ra + years * raPerYear, dec + years * decPerYear};
}

AnglePair PrecessFromJ2000(double ra, double dec, double pmRa, double pmDec) {
  return PrecessFromJ2000At(NowTicks(), ra, dec, pmRa, pmDec);
}

AnglePair EquatorialToHorizontal(double hourAngle, double dec, double latitude) {
  const double sinLat = std::sin(latitude), cosLat = std::cos(latitude);
  const double az = WrapAnglePi(
      std::atan2(std::sin(hourAngle), std::cos(hourAngle) * sinLat - std::tan(dec) * cosLat) +
      kPi);
  const double alt =
      SafeAsin(sinLat * std::sin(dec) + cosLat * std::cos(dec) * std::cos(hourAngle));
  return {az, alt};
}

AnglePair HorizontalToEquatorial(double azimuth, double altitude, double latitude) {
  const double sinLat = std::sin(latitude), cosLat = std::cos(latitude);
  const double a = WrapAngle2Pi(azimuth + kPi);  // azimuth counted from south
  const double dec =
      SafeAsin(sinLat * std::sin(altitude) - cosLat * std::cos(altitude) * std::cos(a));
  const double ha = WrapAnglePi(
      std::atan2(std::sin(a), std::cos(a) * sinLat + std::tan(altitude) * cosLat));
  return {ha, dec};
}

AnglePair EquatorialToHorizontalAtSite(double hourAngle, double dec) {
  return EquatorialToHorizontal(hourAngle, dec, CObserverLocation::Instance()->GetLatitude());
}

double AltitudeAtSite(double hourAngle, double dec) {
  const double lat = CObserverLocation::Instance()->GetLatitude();
  return SafeAsin(std::sin(lat) * std::sin(dec) +
                  std::cos(lat) * std::cos(dec) * std::cos(hourAngle));
}

Vec3 LonLatToVector(double a, double b) {
  return {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
}

Vec3 LonLatToVector(const AnglePair& p) { return LonLatToVector(p.first, p.second); }

AnglePair VectorToLonLat(const Vec3& v) {
  const Vec3 n = Vec3Normalize(v);
  return {std::atan2(n.y, n.x), SafeAsin(n.z)};
}

double RefractionFromGeometric(double geometricAltitude, double siteAltitude,
                               double temperature) {
  const double hd = geometricAltitude * kRadToDeg;
  const double arcmin = 1.02 / std::tan((hd + 10.3 / (hd + 5.11)) * kDegToRad) *
                        PressureRatio(siteAltitude) * 283.0 / (temperature + 273.0);
  return arcmin / 60.0 * kDegToRad;
}

double RefractionFromApparent(double apparentAltitude, double siteAltitude, double temperature) {
  const double hd = apparentAltitude * kRadToDeg;
  const double arcmin = 1.0 / std::tan((hd + 7.31 / (hd + 4.4)) * kDegToRad) *
                        PressureRatio(siteAltitude) * (-283.0) / (temperature + 273.0);
  return arcmin / 60.0 * kDegToRad;
}

ASTRO_COORD_SET MakeAstroCoord(U_ASTRO_COORD value, int wantedKind, int64_t ticks) {
  // Both kinds are checked before any entry is touched: an unknown kind would otherwise index
  // the set out of bounds. An unknown given kind has no source entry ("Read null Nullable").
  if (!IsKnownKind(value.kind)) throw Exception("Read null Nullable");
  if (!IsKnownKind(wantedKind)) throw Exception("");

  ASTRO_COORD_SET set;
  const ObserverSite site = CObserverLocation::Instance()->Get();  // one consistent snapshot
  const double lmst = WrapAngle2Pi(GmstHours(ticks) * kTwoPi / 24.0 - site.longitude);

  set.entries[value.kind] = value;
  if (value.kind < wantedKind) {
    for (int k = value.kind + 1; k <= wantedKind; ++k)
      set.entries[k] = StepUp(set.entries[k - 1].Value(), lmst, site);
  } else {
    for (int k = value.kind - 1; k >= wantedKind; --k)
      set.entries[k] = StepDown(set.entries[k + 1].Value(), lmst, site);
  }
  return set;
}

U_ASTRO_COORD ConvertAstroCoord(U_ASTRO_COORD value, int wantedKind) {
  const ASTRO_COORD_SET set = MakeAstroCoord(value, wantedKind, NowTicks());
  U_ASTRO_COORD result = set.entries[wantedKind].Value();
  result.kind = wantedKind;
  return result;
}

U_ASTRO_COORD ConvertAstroCoordValues(int kind, double first, double second, int wantedKind) {
  return ConvertAstroCoord(U_ASTRO_COORD{first, second, kind}, wantedKind);
}

double GetPolarisHourAngle() {
  // One reading of the clock for both the sidereal time and the precession.
  const int64_t ticks = NowTicks();
  const double lmst = GetSiderealTimeAt(ticks, CObserverLocation::Instance()->GetLongitude());
  // Polaris at J2000: 2h 31m 50.2s, +89 deg 15' 51.3", without proper motion.
  const AnglePair p = PrecessFromJ2000At(ticks, 0.6625124396466141, 1.5579550668233484, 0, 0);
  return p.first - lmst + kPi;
}

double AngularDistance(const AnglePair& p, const AnglePair& q) {
  double c = std::sin(p.second) * std::sin(q.second) +
             std::cos(p.second) * std::cos(q.second) * std::cos(p.first - q.first);
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return std::acos(c);
}

bool ClassifyRate(double rate, TrackingRate& out) {
  auto matches = [rate](double v) { return std::fabs(v - rate) <= 0.001 * v; };
  static constexpr double kSiderealMultipliers[] = {0,  0.125, 0.25, 0.5, 0.75, 1,  2,
                                                    4,  6,     8,    12,  24,   45, 48,
                                                    51, 55,    60,   64,  72,   96};
  for (double m : kSiderealMultipliers) {
    if (matches(kSiderealRate * m)) {
      out = {RATE_SIDEREAL, m};
      return true;
    }
  }
  static constexpr struct {
    double value;
    double factor;
  } kSolar[] = {{7.27220521664304e-05, 1},
                {0.00043633231299858234, 6},
                {0.0008726646259971647, 12},
                {0.0032724923474893677, 45}};
  for (const auto& s : kSolar) {
    if (matches(s.value)) {
      out = {RATE_SOLAR, s.factor};
      return true;
    }
  }
  if (matches(kLunarRate)) {
    out = {RATE_LUNAR, 1.0};
    return true;
  }
  return false;
}

int32_t RoundToInt(double x) {
  if (std::isnan(x)) return 0;
  // std::round rounds halves away from zero exactly; x + 0.5 would itself round
  // (0.49999999999999994 + 0.5 == 1.0).
  const double r = std::round(x);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace HV
