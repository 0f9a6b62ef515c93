// Time and sky geometry for the mount library: the current time as ticks and a Julian date,
// sidereal time, angle wrapping, linear precession from J2000, equatorial/horizontal
// conversions at the observer's site, coordinate values that carry their kind with a converter
// along a fixed chain of kinds (refraction included), the Polaris polar-clock angle, tracking-rate
// classification and the rounding rule for device integers. Free functions; any thread. Site
// values come from CObserverLocation; the only other shared state is the simulated-time override.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>

#include "core/matrix.h"
#include "core/nullable.h"

namespace HV {

// Base rates in rad/s.
inline constexpr double kDegPerRad = 180.0 / std::numbers::pi;

inline constexpr double kSiderealRate = 7.292115845221407e-05;  // 2 pi / 86164.09065 s
inline constexpr double kSolarRate = 7.27220521664304e-05;      // 2 pi / 86400 s
inline constexpr double kLunarRate = 7.023457754504344e-05;     // 2 pi / 89460 s

// Ticks are 100 ns units since 1970-01-01 00:00:00 UTC.
inline constexpr int64_t kTicksPerSecond = 10000000;
inline constexpr double kJulianDateUnixEpoch = 2440587.5;
inline constexpr double kJulianDateJ2000 = 2451545.0;

// A longitude-like angle (right ascension, hour angle, azimuth) and a latitude-like one
// (declination, altitude), radians.
struct AnglePair {
  double first = 0.0;
  double second = 0.0;
};

// Coordinate kinds, converted step by step along the chain 0-1-2-3-4.
enum : int {
  COORD_RA_DEC = 0,           // right ascension, declination
  COORD_HA_DEC = 1,           // hour angle, declination
  COORD_AZ_ALT = 2,           // azimuth (from north through east), geometric altitude
  COORD_AZ_ALT_APPARENT = 3,  // azimuth, altitude raised by refraction
  COORD_HA_DEC_APPARENT = 4,  // kind 3 converted back to the equator
};
inline constexpr int kAstroCoordKinds = 5;

struct U_ASTRO_COORD {
  double first = 0.0;
  double second = 0.0;
  int kind = COORD_RA_DEC;
  bool operator==(const U_ASTRO_COORD&) const = default;
};

// Entry k holds the coordinate of kind k; all start empty.
struct ASTRO_COORD_SET {
  std::array<Nullable<U_ASTRO_COORD>, kAstroCoordKinds> entries;
};

// Tracking-rate kinds.
enum : int { RATE_SIDEREAL = 0, RATE_LUNAR = 1, RATE_SOLAR = 2 };

// A rate as a multiple of a base rate.
struct TrackingRate {
  int kind = RATE_SIDEREAL;
  double factor = 0.0;

  // The same kind and exactly the same factor.
  bool operator==(const TrackingRate&) const = default;
};

// --- Time ---
// The current ticks: the simulated value while the override is set, else the wall clock
// (read through the platform time seam, so tests on a virtual clock see virtual time).
int64_t NowTicks();
// The override; nothing in the program sets it, tests do.
void SetSimulatedTicks(int64_t ticks);
void ClearSimulatedTime();
double TicksToJulianDate(int64_t ticks);
double NowJulianDate();
// Local mean sidereal time in [0, 2 pi) at the ticks for a longitude positive towards the west.
double GetSiderealTimeAt(int64_t ticks, double longitude);
// GetSiderealTimeAt(NowTicks(), stored longitude).
double GetLocalSiderealTime();

// --- Angles ---
double WrapAngle2Pi(double x);  // [0, 2 pi)
double WrapAnglePi(double x);   // [-pi, pi); pi itself maps to -pi

// Linear precession (and proper motion: pmRa in seconds of time per year, pmDec in arcseconds
// per year) of a J2000 position to now. Rates are taken at the J2000 position, no iteration.
AnglePair PrecessFromJ2000(double ra, double dec, double pmRa, double pmDec);
// The same to the given ticks (PrecessFromJ2000 uses NowTicks()).
AnglePair PrecessFromJ2000At(int64_t ticks, double ra, double dec, double pmRa, double pmDec);

// (hour angle, declination) -> (azimuth from north through east in [-pi, pi), altitude).
AnglePair EquatorialToHorizontal(double hourAngle, double dec, double latitude);
// (azimuth, altitude) -> (hour angle in [-pi, pi), declination).
AnglePair HorizontalToEquatorial(double azimuth, double altitude, double latitude);
AnglePair EquatorialToHorizontalAtSite(double hourAngle, double dec);
double AltitudeAtSite(double hourAngle, double dec);

// (a, b) <-> (cos a cos b, sin a cos b, sin b); a zero vector reads back as (atan2(0,0), asin(0)).
Vec3 LonLatToVector(const AnglePair& p);
Vec3 LonLatToVector(double a, double b);
AnglePair VectorToLonLat(const Vec3& v);

// Atmospheric refraction in radians for a site altitude (m) and temperature (deg C):
// added to a geometric altitude (positive result) to get the apparent one,
double RefractionFromGeometric(double geometricAltitude, double siteAltitude, double temperature);
// and added to an apparent altitude (negative result) to get the geometric one.
double RefractionFromApparent(double apparentAltitude, double siteAltitude, double temperature);

// Converts value along the chain of kinds towards wantedKind at the given ticks, filling every
// entry on the way and no other. A given kind outside 0..4 raises "Read null Nullable"; else a
// wanted kind outside 0..4 raises HV::Exception(""). Nothing is written out of bounds.
ASTRO_COORD_SET MakeAstroCoord(U_ASTRO_COORD value, int wantedKind, int64_t ticks);
// MakeAstroCoord at NowTicks() and the entry of the wanted kind (which carries that kind).
U_ASTRO_COORD ConvertAstroCoord(U_ASTRO_COORD value, int wantedKind);
U_ASTRO_COORD ConvertAstroCoordValues(int kind, double first, double second, int wantedKind);

// pi minus Polaris's hour angle now (precessed linearly from J2000), not wrapped.
double GetPolarisHourAngle();

// Great-circle angle in [0, pi] between two (lon, lat) positions; the cosine is clamped.
double AngularDistance(const AnglePair& p, const AnglePair& q);

// Classifies a rate as a multiple of the sidereal, solar or lunar rate (relative tolerance
// 0.1 %). Writes out and returns true on a match; leaves out unchanged and returns false otherwise.
bool ClassifyRate(double rate, TrackingRate& out);

// Rounds halves away from zero. Saturates to the int32 range; NaN gives 0.
int32_t RoundToInt(double x);

}  // namespace HV
