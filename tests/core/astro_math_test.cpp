// Time and sky geometry against published almanac values (each test cites its source and
// states its tolerance), plus the edge cases of wrapping, kind conversion, rate classification
// and rounding.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "core/astro_math.h"
#include "core/observer_location.h"
#include "platform/std/test_time_source.h"
#include "exception_message.h"

namespace HV {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kArcsec = kDeg / 3600.0;
constexpr double kArcmin = kDeg / 60.0;

// 100 ns ticks since 1970 of a UTC calendar time.
int64_t TicksAt(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, double s = 0.0) {
  using namespace std::chrono;
  const sys_days day{year{y} / month{mo} / std::chrono::day{d}};
  const int64_t daySeconds = day.time_since_epoch().count() * int64_t{86400};
  return (daySeconds + h * 3600 + mi * 60) * kTicksPerSecond +
         static_cast<int64_t>(std::llround(s * 1e7));
}

double Hms(double h, double m, double s) { return h + m / 60.0 + s / 3600.0; }
double Dms(double d, double m, double s) {  // sign taken from d (use -0.0 not needed here)
  const double sign = d < 0 ? -1.0 : 1.0;
  return sign * (std::fabs(d) + m / 60.0 + s / 3600.0);
}

using core_test::MessageOf;

// Sets the site for a test and restores the process-wide one and the clock override after.
class AstroMathTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CObserverLocation::Instance()->Get(); }
  void TearDown() override {
    CObserverLocation::Instance()->Set(saved_);
    ClearSimulatedTime();
  }
  static void SetSite(double westLongitude, double latitude, double altitude = 0.0,
                      double temperature = 10.0) {
    CObserverLocation::Instance()->Set({westLongitude, latitude, altitude, temperature});
  }
  ObserverSite saved_;
};

// Rigorous precession from J2000 (IAU 1976, Lieske et al. 1977), as given by J. Meeus,
// Astronomical Algorithms, 2nd ed., eq. 21.3 and 21.4 with T = 0: the reference against which
// the linear model is measured. Checked itself against Meeus Example 21.b below.
AnglePair RigorousPrecession(double ra0, double dec0, double jd) {
  const double t = (jd - kJulianDateJ2000) / 36525.0;
  const double zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t) * kArcsec;
  const double z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t) * kArcsec;
  const double theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t) * kArcsec;
  const double a = std::cos(dec0) * std::sin(ra0 + zeta);
  const double b = std::cos(theta) * std::cos(dec0) * std::cos(ra0 + zeta) -
                   std::sin(theta) * std::sin(dec0);
  const double c = std::sin(theta) * std::cos(dec0) * std::cos(ra0 + zeta) +
                   std::cos(theta) * std::sin(dec0);
  return {WrapAngle2Pi(std::atan2(a, b) + z), std::asin(c)};
}

// ---------------------------------------------------------------- time

TEST_F(AstroMathTest, JulianDates) {
  struct Case {
    const char* what;
    int64_t ticks;
    double jd;
  };
  const Case cases[] = {
      // The Unix epoch: JD 2440587.5 (USNO Julian date converter; Meeus, Astronomical
      // Algorithms, ch. 7).
      {"1970-01-01 00:00 UTC", 0, 2440587.5},
      // J2000.0 = 2000-01-01 12:00 TT = JD 2451545.0 (IAU); TT taken as UTC here.
      {"2000-01-01 12:00 UTC", TicksAt(2000, 1, 1, 12), 2451545.0},
      // Meeus, Astronomical Algorithms, Example 7.a: 1957 October 4.81 = JD 2436116.31.
      {"1957-10-04.81 (before 1970)", TicksAt(1957, 10, 4) + int64_t{699840000000}, 2436116.31},
  };
  const double tol = 1e-6;  // days, ~0.1 s
  for (const auto& c : cases) {
    EXPECT_NEAR(TicksToJulianDate(c.ticks), c.jd, tol)
        << c.what << ": expected " << c.jd << " actual " << TicksToJulianDate(c.ticks);
    SetSimulatedTicks(c.ticks);
    EXPECT_EQ(NowTicks(), c.ticks);
    EXPECT_NEAR(NowJulianDate(), c.jd, tol) << c.what;
  }
}

TEST_F(AstroMathTest, NowTicksFollowsTheClockSeamUnlessOverridden) {
  plat::ScopedTestTime clock;
  ClearSimulatedTime();
  EXPECT_EQ(NowTicks(), plat::WallMs() * 10000);
  clock->Advance(1500);
  EXPECT_EQ(NowTicks(), plat::WallMs() * 10000);
  SetSimulatedTicks(123456789);
  clock->Advance(1500);
  EXPECT_EQ(NowTicks(), 123456789);
  ClearSimulatedTime();
  EXPECT_EQ(NowTicks(), plat::WallMs() * 10000);
}

TEST_F(AstroMathTest, GreenwichMeanSiderealTime) {
  struct Case {
    const char* source;
    int64_t ticks;
    double gmstHours;
  };
  const Case cases[] = {
      // At J2000.0 (D = 0): 18.697374558 h, the constant of the IAU 1982 GMST expression as
      // USNO gives it (GMST = 18.697374558 + 24.06570982441908 D).
      {"USNO, J2000.0", TicksAt(2000, 1, 1, 12), 18.697374558},
      // Meeus, Astronomical Algorithms, Example 12.a: 1987 April 10, 0h UT: 13h10m46.3668s.
      {"Meeus 12.a", TicksAt(1987, 4, 10), Hms(13, 10, 46.3668)},
      // Meeus, Example 12.b: 1987 April 10, 19h21m00s UT: 8h34m57.0896s.
      {"Meeus 12.b", TicksAt(1987, 4, 10, 19, 21, 0), Hms(8, 34, 57.0896)},
  };
  // The linear expression leaves out the IAU 1982 T^2 term (0.093 s x T^2, under 0.002 s for
  // these dates): 0.01 s of time.
  const double tolHours = 0.01 / 3600.0;
  for (const auto& c : cases) {
    const double actual = GetSiderealTimeAt(c.ticks, 0.0) * 12.0 / kPi;
    EXPECT_NEAR(actual, c.gmstHours, tolHours)
        << c.source << ": expected " << c.gmstHours << " h, actual " << actual << " h";
  }
}

TEST_F(AstroMathTest, LocalSiderealTimeSubtractsTheWestwardLongitude) {
  // Meeus Example 13.b also counts longitude positive west: Washington, L = +77 deg 03' 56".
  // Local mean sidereal time there at 1987 April 10 19h21m UT is GMST (Example 12.b) minus L.
  const double west = Dms(77, 3, 56) * kDeg;
  const int64_t ticks = TicksAt(1987, 4, 10, 19, 21, 0);
  const double expected = WrapAngle2Pi(Hms(8, 34, 57.0896) * kPi / 12.0 - west);
  EXPECT_NEAR(GetSiderealTimeAt(ticks, west), expected, 1e-6);
  SetSite(west, 0.5);
  SetSimulatedTicks(ticks);
  EXPECT_NEAR(GetLocalSiderealTime(), expected, 1e-6);
  // An eastern site (negative longitude) is ahead of Greenwich.
  EXPECT_NEAR(GetSiderealTimeAt(ticks, -0.5), WrapAngle2Pi(GetSiderealTimeAt(ticks, 0) + 0.5),
              1e-12);
  // Before J2000 GMST's fmod is negative; the result is still in [0, 2 pi).
  const double before = GetSiderealTimeAt(TicksAt(1987, 4, 10), 0.0);
  EXPECT_GE(before, 0.0);
  EXPECT_LT(before, 2 * kPi);
}

// ---------------------------------------------------------------- angles

TEST(AngleWrap, Table) {
  struct Case {
    double x;
    double wrapped2Pi;
    double wrappedPi;
  };
  const Case cases[] = {
      {kPi, kPi, -kPi},  // pi itself maps to -pi
      {-kPi, kPi, -kPi},
      {-0.1, 2 * kPi - 0.1, -0.1},
      {0.0, 0.0, 0.0},
      {2 * kPi, 0.0, 0.0},
      {3 * kPi, kPi, -kPi},
      {7.0, 7.0 - 2 * kPi, 7.0 - 2 * kPi},
      {-7.0, 4 * kPi - 7.0, 4 * kPi - 7.0 - 2 * kPi},
      // x + 2 pi rounds to exactly 2 pi here: the result must still be below 2 pi.
      {-1e-20, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(WrapAngle2Pi(c.x), c.wrapped2Pi, 1e-12)
        << "WrapAngle2Pi(" << c.x << "): expected " << c.wrapped2Pi << " actual "
        << WrapAngle2Pi(c.x);
    EXPECT_NEAR(WrapAnglePi(c.x), c.wrappedPi, 1e-12)
        << "WrapAnglePi(" << c.x << "): expected " << c.wrappedPi << " actual "
        << WrapAnglePi(c.x);
  }
  EXPECT_EQ(WrapAnglePi(kPi), -kPi) << "exact: the sign at pi is negative";
  for (double x = -50.0; x < 50.0; x += 0.37) {
    const double a = WrapAngle2Pi(x), b = WrapAnglePi(x);
    EXPECT_TRUE(a >= 0.0 && a < 2 * kPi) << x << " -> " << a;
    EXPECT_TRUE(b >= -kPi && b < kPi) << x << " -> " << b;
  }
  for (double tiny : {-1e-20, -1e-300, -std::numeric_limits<double>::denorm_min()}) {
    EXPECT_LT(WrapAngle2Pi(tiny), 2 * kPi) << tiny;
    EXPECT_GE(WrapAngle2Pi(tiny), 0.0) << tiny;
    EXPECT_GE(WrapAnglePi(tiny), -kPi) << tiny;
  }
}

TEST(AngleWrap, StaysInRangeNextToWholeTurnsFarFromZero) {
  // A few turns out, x - floor(x / 2 pi) x 2 pi can come out a hair below 0 next to a whole
  // turn (first seen at x = 106.814..., 17 turns, giving -1.4e-14): the result must still lie in
  // [0, 2 pi), and WrapAnglePi in [-pi, pi). Every double within 8 ulps of k turns, |k| <= 3000.
  int outside = 0;
  for (int k = -3000; k <= 3000; ++k) {
    double x = 2 * kPi * k;
    for (int i = 0; i < 8; ++i) x = std::nextafter(x, -1e300);
    for (int i = 0; i < 17; ++i, x = std::nextafter(x, 1e300)) {
      const double a = WrapAngle2Pi(x), b = WrapAnglePi(x);
      if (!(a >= 0.0 && a < 2 * kPi) || !(b >= -kPi && b < kPi)) {
        if (++outside <= 3)
          ADD_FAILURE() << "x = " << x << ": WrapAngle2Pi " << a << ", WrapAnglePi " << b;
      }
    }
  }
  EXPECT_EQ(outside, 0);
}

// ---------------------------------------------------------------- precession

TEST_F(AstroMathTest, RigorousReferenceReproducesMeeusExample21b) {
  // Meeus, Astronomical Algorithms, Example 21.b: theta Persei, J2000 2h44m11.986s
  // +49 13' 42.48", proper motion +0.03425 s/yr and -0.0895"/yr, to 2028 Nov 13.19 TD:
  // 2h46m11.331s +49 20' 54.54".
  const double jd = 2462088.69;
  const double years = (jd - kJulianDateJ2000) / 365.25;
  const double ra0 = Hms(2, 44, 11.986) * 15 * kDeg + 0.03425 * 15 * kArcsec * years;
  const double dec0 = Dms(49, 13, 42.48) * kDeg - 0.0895 * kArcsec * years;
  const AnglePair p = RigorousPrecession(ra0, dec0, jd);
  EXPECT_NEAR(p.first, Hms(2, 46, 11.331) * 15 * kDeg, 0.01 * kArcsec);
  EXPECT_NEAR(p.second, Dms(49, 20, 54.54) * kDeg, 0.01 * kArcsec);
}

TEST_F(AstroMathTest, LinearPrecessionUsesMeeusAnnualRates) {
  // Meeus, Astronomical Algorithms, eq. 21.1: the low-accuracy annual precession
  // da = m + n sin a tan d, dd = n' cos a, with m = 3.075 s, n = 1.336 s and n' = 20.04".
  // One Julian year after 2000-01-01 00:00 UTC each rate has acted exactly once; proper motion
  // adds its own yearly amount. Tolerance 1e-6" (the almanac comparisons below are far looser
  // and could not see a mistyped constant).
  const int64_t oneYear =
      TicksAt(2000, 1, 1) + static_cast<int64_t>(365.25 * 86400.0) * kTicksPerSecond;
  struct Case {
    const char* what;
    double raDeg, decDeg, pmRa, pmDec;
    double dRaSeconds, dDecArcsec;
  };
  const Case cases[] = {
      {"equinox point", 0, 0, 0, 0, 3.075, 20.04},
      {"ra 90, dec 45: m + n", 90, 45, 0, 0, 3.075 + 1.336, 0.0},
      {"ra 180, dec -45: m + 0, -n'", 180, -45, 0, 0, 3.075, -20.04},
      {"ra 270, dec 45: m - n", 270, 45, 0, 0, 3.075 - 1.336, 0.0},
      {"proper motion", 0, 0, 0.5, -2.0, 3.075 + 0.5, 20.04 - 2.0},
  };
  for (const Case& c : cases) {
    const AnglePair p = PrecessFromJ2000At(oneYear, c.raDeg * kDeg, c.decDeg * kDeg, c.pmRa, c.pmDec);
    const double dRa = (p.first - c.raDeg * kDeg) / (15 * kArcsec);  // seconds of time
    const double dDec = (p.second - c.decDeg * kDeg) / kArcsec;
    EXPECT_NEAR(dRa, c.dRaSeconds, 1e-6 / 15)
        << c.what << ": expected " << c.dRaSeconds << " s, actual " << dRa << " s";
    EXPECT_NEAR(dDec, c.dDecArcsec, 1e-6)
        << c.what << ": expected " << c.dDecArcsec << "\", actual " << dDec << "\"";
  }
}

TEST_F(AstroMathTest, LinearPrecessionOfThetaPersei) {
  // Meeus Example 21.b (above) through the linear model with proper motion. The linear model
  // takes its rates at the J2000 position, so over 29 years it lands within a few arcseconds:
  // 0.4 s of time in right ascension, 3" in declination.
  const int64_t ticks =
      static_cast<int64_t>((2462088.69 - kJulianDateUnixEpoch) * 86400.0) * kTicksPerSecond;
  SetSimulatedTicks(ticks);
  const AnglePair p =
      PrecessFromJ2000(Hms(2, 44, 11.986) * 15 * kDeg, Dms(49, 13, 42.48) * kDeg, 0.03425, -0.0895);
  const double raExpected = Hms(2, 46, 11.331) * 15 * kDeg;
  const double decExpected = Dms(49, 20, 54.54) * kDeg;
  EXPECT_NEAR(p.first, raExpected, 0.4 * 15 * kArcsec)
      << "RA expected " << raExpected / kDeg << " deg, actual " << p.first / kDeg;
  EXPECT_NEAR(p.second, decExpected, 3 * kArcsec)
      << "Dec expected " << decExpected / kDeg << " deg, actual " << p.second / kDeg;
}

TEST_F(AstroMathTest, LinearPrecessionOfPolaris) {
  // Polaris at J2000 2h31m50.2s +89 15' 51.3" (the position the polar clock uses), compared
  // with the rigorous IAU 1976 precession (Meeus eq. 21.3/21.4). Near the pole the linear
  // model's right-ascension rate drifts fast, so the tolerance grows with time: the model's own
  // error is 8" after 10 years and 54" after 26 years; we allow 15" and 90".
  const double ra0 = 0.6625124396466141, dec0 = 1.5579550668233484;
  EXPECT_NEAR(ra0, Hms(2, 31, 50.2) * 15 * kDeg, 1e-9);
  EXPECT_NEAR(dec0, Dms(89, 15, 51.3) * kDeg, 1e-9);
  struct Case {
    int year;
    double tolArcsec;
  };
  for (const Case c : {Case{2010, 15.0}, Case{2026, 90.0}}) {
    const int64_t ticks = TicksAt(c.year, 1, 1);
    const AnglePair linear = PrecessFromJ2000At(ticks, ra0, dec0, 0, 0);
    const AnglePair rigorous = RigorousPrecession(ra0, dec0, TicksToJulianDate(ticks));
    const double sep = AngularDistance(linear, rigorous) / kArcsec;
    EXPECT_LT(sep, c.tolArcsec) << c.year << ": rigorous (" << rigorous.first / kDeg << ", "
                                << rigorous.second / kDeg << ") deg, linear ("
                                << linear.first / kDeg << ", " << linear.second / kDeg
                                << ") deg, " << sep << "\" apart";
    // Polaris keeps approaching the pole through this century.
    EXPECT_GT(linear.second, dec0);
  }
}

TEST_F(AstroMathTest, PolarisClockAngleIsPiMinusTheHourAngle) {
  // At 2000-01-01 00:00 UTC on the Greenwich meridian the linear precession has not started
  // (it counts from that instant), so Polaris stands at its J2000 place 2h31m50.2s, and the
  // sidereal time is the USNO expression at D = -0.5: 18.697374558 - 12.03285491 = 6.66451965 h.
  // The clock angle pi - H = RA - LST + 12h = 7h51m57.9s. Tolerance 1".
  SetSite(0.0, 0.9);
  const int64_t midnight = TicksAt(2000, 1, 1);
  SetSimulatedTicks(midnight);
  const double lst = 18.697374558 - 0.5 * 24.06570982441908;
  const double expected = (Hms(2, 31, 50.2) - lst + 12.0) * 15 * kDeg;
  EXPECT_NEAR(GetPolarisHourAngle(), expected, 1 * kArcsec)
      << "expected " << expected / kDeg << " deg, actual " << GetPolarisHourAngle() / kDeg;
  // One sidereal hour later the hand has turned back by 15 degrees, less Polaris's own
  // precession in that hour (0.1", from its 66.8 s/yr rate in right ascension). Tol 1".
  SetSimulatedTicks(midnight + static_cast<int64_t>(3590.17 * 1e7));
  EXPECT_NEAR(GetPolarisHourAngle(), expected - 15 * kDeg, 1 * kArcsec);
  // 3.15 rad east of Greenwich the local sidereal time is 3.15 rad later (still below 2 pi),
  // so the clock angle is 3.15 rad smaller; it is not wrapped and so turns negative.
  SetSite(-3.15, 0.9);
  SetSimulatedTicks(midnight);
  EXPECT_NEAR(GetPolarisHourAngle(), expected - 3.15, 1 * kArcsec);
  EXPECT_LT(GetPolarisHourAngle(), 0.0) << "not wrapped into [0, 2 pi)";
}

// ---------------------------------------------------------------- horizon frame

TEST(Horizontal, EastOnTheHorizon) {
  const AnglePair h = EquatorialToHorizontal(-kPi / 2, 0.0, 45 * kDeg);
  EXPECT_NEAR(h.first, kPi / 2, 1e-12) << "azimuth counts from north through east";
  EXPECT_NEAR(h.second, 0.0, 1e-12);
}

TEST(Horizontal, MeeusExample13bVenusAtWashington) {
  // Meeus, Astronomical Algorithms, Example 13.b: H = 64.352133 deg, dec = -6 43' 11.61",
  // latitude +38 55' 17" give A = 68.0337 deg (from the south, westwards) and h = 15.1249 deg.
  // From north through east that azimuth is 248.0337 deg, i.e. -111.9663 deg. Tol 0.0001 deg.
  const double H = 64.352133 * kDeg, dec = Dms(-6, 43, 11.61) * kDeg;
  const double lat = Dms(38, 55, 17) * kDeg;
  const AnglePair h = EquatorialToHorizontal(H, dec, lat);
  EXPECT_NEAR(h.first, -111.9663 * kDeg, 1e-4 * kDeg) << "azimuth actual " << h.first / kDeg;
  EXPECT_NEAR(h.second, 15.1249 * kDeg, 1e-4 * kDeg) << "altitude actual " << h.second / kDeg;
  const AnglePair back = HorizontalToEquatorial(h.first, h.second, lat);
  EXPECT_NEAR(back.first, H, 1e-12);
  EXPECT_NEAR(back.second, dec, 1e-12);
}

TEST(Horizontal, ZenithAndPoleGiveNumbersNotNaN) {
  // At the zenith the sine of the altitude is 1 up to rounding; it must not leave asin's domain.
  for (double latDeg = -89.0; latDeg <= 89.0; latDeg += 0.7) {
    const double lat = latDeg * kDeg;
    const AnglePair h = EquatorialToHorizontal(0.0, lat, lat);
    EXPECT_NEAR(h.second, kPi / 2, 1e-7) << "latitude " << latDeg;
    const AnglePair e = HorizontalToEquatorial(0.0, kPi / 2, lat);
    EXPECT_NEAR(e.second, lat, 1e-7) << "latitude " << latDeg;
    SCOPED_TRACE(latDeg);
    EXPECT_FALSE(std::isnan(h.first));
  }
}

TEST(Horizontal, RoundTripsAcrossTheSky) {
  for (double lat : {-0.8, 0.0, 0.3, 1.2})
    for (double H = -3.0; H < 3.1; H += 0.5)
      for (double dec = -1.4; dec < 1.5; dec += 0.35) {
        const AnglePair h = EquatorialToHorizontal(H, dec, lat);
        EXPECT_GE(h.first, -kPi);
        EXPECT_LT(h.first, kPi);
        const AnglePair e = HorizontalToEquatorial(h.first, h.second, lat);
        EXPECT_NEAR(WrapAnglePi(e.first - H), 0.0, 1e-9) << lat << " " << H << " " << dec;
        EXPECT_NEAR(e.second, dec, 1e-9) << lat << " " << H << " " << dec;
      }
}

TEST_F(AstroMathTest, SiteVersionsUseTheStoredLatitude) {
  SetSite(0.0, Dms(38, 55, 17) * kDeg);
  const AnglePair a = EquatorialToHorizontalAtSite(1.1, -0.1);
  const AnglePair b = EquatorialToHorizontal(1.1, -0.1, Dms(38, 55, 17) * kDeg);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  EXPECT_NEAR(AltitudeAtSite(1.1, -0.1), b.second, 1e-15);
}

TEST(Vectors, LonLatRoundTripAndZeroVector) {
  for (double a : {-3.0, -1.0, 0.0, 0.5, 3.1})
    for (double b : {-1.5, -0.2, 0.0, 0.9, 1.5}) {
      const AnglePair p = VectorToLonLat(LonLatToVector(AnglePair{a, b}));
      EXPECT_NEAR(p.first, a, 1e-12);
      EXPECT_NEAR(p.second, b, 1e-12);
    }
  // Not normalised on the way in: the length does not matter.
  const AnglePair scaled = VectorToLonLat({0.0, 3.0, 3.0});
  EXPECT_NEAR(scaled.first, kPi / 2, 1e-12);
  EXPECT_NEAR(scaled.second, kPi / 4, 1e-12);
  const AnglePair zero = VectorToLonLat({0, 0, 0});
  EXPECT_EQ(zero.first, 0.0);
  EXPECT_EQ(zero.second, 0.0);
  const AnglePair pole = VectorToLonLat({0, 0, 1});
  EXPECT_EQ(pole.second, kPi / 2);
}

TEST(AngularDistanceTest, KnownAnglesAndIdenticalPositions) {
  EXPECT_NEAR(AngularDistance({0, 0}, {kPi / 2, 0}), kPi / 2, 1e-12);
  EXPECT_NEAR(AngularDistance({0, kPi / 2}, {1.0, -kPi / 2}), kPi, 1e-12);
  // The cosine of a position with itself can round above 1 (acos would give NaN) or just below
  // it (acos(1 - 2^-53) = 1.5e-8 rad, 3 milliarcseconds): never NaN, never more than that.
  int roundedAbove = 0;
  for (double a = -3.0; a < 3.0; a += 0.23)
    for (double b = -1.5; b < 1.5; b += 0.17) {
      const double c = std::sin(b) * std::sin(b) + std::cos(b) * std::cos(b) * std::cos(a - a);
      const double d = AngularDistance({a, b}, {a, b});
      if (c > 1.0) {
        ++roundedAbove;
        EXPECT_EQ(d, 0.0) << a << ", " << b;
      }
      EXPECT_LE(d, 1.5e-8) << a << ", " << b;
    }
  EXPECT_GT(roundedAbove, 0) << "the table must contain a cosine that rounds above 1";
}

// ---------------------------------------------------------------- refraction

TEST(Refraction, HorizonValue) {
  // The standard refraction at the horizon is 34' (the U.S. Naval Observatory's sunrise and
  // sunset definition, 90 deg 50' = 34' refraction + 16' semidiameter). Bennett's formula that
  // the model uses at sea level and 10 C gives 34.48' there. Tolerance 0.6'.
  const double r = -RefractionFromApparent(0.0, 0.0, 10.0);
  EXPECT_NEAR(r, 34 * kArcmin, 0.6 * kArcmin) << "expected 34', actual " << r / kArcmin << "'";
  // At 45 deg the refraction is about 58" (the standard coefficient 58.3" x tan z). Tol 3".
  const double r45 = -RefractionFromApparent(45 * kDeg, 0.0, 10.0);
  EXPECT_NEAR(r45, 58.3 * kArcsec, 3 * kArcsec) << "actual " << r45 / kArcsec << "\"";
}

TEST_F(AstroMathTest, GeometricHorizonStepOfTheKindChain) {
  // The chain raises a geometric altitude (kind 2 to 3, Saemundsson's formula, which takes the
  // geometric altitude). USNO's sunrise definition puts the Sun's centre at a geometric altitude
  // of -50' when its upper limb touches the horizon (34' refraction + 16' semidiameter): a point
  // 34' below the geometric horizon appears on it. Sea level, 10 C (pressure and temperature
  // factors 1). The model gives 34.36' there: tolerance 0.6', as at the apparent horizon above.
  SetSite(0.0, 0.7, 0.0, 10.0);
  const U_ASTRO_COORD limb{1.0, -34 * kArcmin, COORD_AZ_ALT};
  const ASTRO_COORD_SET set = MakeAstroCoord(limb, COORD_AZ_ALT_APPARENT, 0);
  const U_ASTRO_COORD& apparent = set.entries[COORD_AZ_ALT_APPARENT].Value();
  EXPECT_NEAR(apparent.second, 0.0, 0.6 * kArcmin)
      << "expected 0', actual " << apparent.second / kArcmin << "'";
  EXPECT_EQ(apparent.first, 1.0) << "the azimuth is copied";
  // And back down (kind 3 to 2, Bennett's formula from the apparent altitude): within 0.1'.
  const ASTRO_COORD_SET down = MakeAstroCoord(apparent, COORD_AZ_ALT, 0);
  EXPECT_NEAR(down.entries[COORD_AZ_ALT].Value().second, -34 * kArcmin, 0.1 * kArcmin)
      << "actual " << down.entries[COORD_AZ_ALT].Value().second / kArcmin << "'";
}

TEST(Refraction, SaemundssonAndBennettAgreeWithinATenthOfAnArcminute) {
  // Meeus, Astronomical Algorithms, ch. 16: Saemundsson's formula (from the true altitude) is
  // consistent with Bennett's (from the apparent altitude) to within 0.1'. Going down and back
  // up must therefore return to the apparent altitude within 0.1', low altitudes included.
  for (double h0Deg : {0.0, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 45.0, 70.0, 89.0}) {
    const double h0 = h0Deg * kDeg;
    const double geometric = h0 + RefractionFromApparent(h0, 0.0, 10.0);
    EXPECT_LT(geometric, h0 + 1e-6 * kArcsec) << "the geometric altitude is the lower one";
    const double apparent = geometric + RefractionFromGeometric(geometric, 0.0, 10.0);
    EXPECT_NEAR(apparent, h0, 0.1 * kArcmin)
        << "apparent " << h0Deg << " deg: back at " << apparent / kDeg << " deg";
  }
}

TEST(Refraction, PressureAndTemperatureScaling) {
  // Meeus ch. 16: for pressure P (hPa) and temperature T (C) multiply by (P / 1010) x
  // (283 / (273 + T)). The model takes P from the site altitude (1.33 hPa less per 12 m, from
  // 1013 hPa): at 1200 m, 880 hPa. Its base is 1013 hPa rather than 1010, so we allow 0.5 %.
  const double h = 3 * kDeg;
  const double base = RefractionFromGeometric(h, 0.0, 10.0);
  const double scaled = RefractionFromGeometric(h, 1200.0, -10.0);
  const double expectedRatio = (880.0 / 1010.0) * (283.0 / 263.0);
  EXPECT_NEAR(scaled / base, expectedRatio, 0.005 * expectedRatio)
      << "expected ratio " << expectedRatio << " actual " << scaled / base;
  const double down = RefractionFromApparent(h, 1200.0, -10.0) / RefractionFromApparent(h, 0, 10);
  EXPECT_NEAR(down, expectedRatio, 0.005 * expectedRatio);
}

TEST(Refraction, SeaLevelValuesAreSaemundssonAndBennettAndScaleByTheSiteAtmosphere) {
  // The almanac comparisons above allow for the model's own simplifications and so cannot see a
  // mistyped constant. Here the model is held to the published formulas themselves (Meeus,
  // Astronomical Algorithms, ch. 16: Saemundsson eq. 16.4 from the true altitude,
  // R = 1.02' / tan(h + 10.3 / (h + 5.11)); Bennett eq. 16.3 from the apparent altitude,
  // R = 1' / tan(h0 + 7.31 / (h0 + 4.4)), degrees), which hold unscaled at sea level and 10 C,
  // and to the model's atmosphere: 1013 hPa at sea level, 1.33 hPa less per 12 m, times
  // 283 / (273 + T). Tolerance 1e-12 relative (the same arithmetic in another order).
  struct Case {
    double altitudeDeg, siteAltitude, temperature;
  };
  const Case cases[] = {{0.0, 0.0, 10.0},  {0.5, 0.0, 10.0},   {10.0, 0.0, 10.0},
                        {45.0, 0.0, 10.0}, {3.0, 1200.0, -10.0}, {20.0, 2400.0, 30.0}};
  for (const Case& c : cases) {
    const double h = c.altitudeDeg;
    const double pressure = 1013.0 - 1.33 * c.siteAltitude / 12.0;
    const double scale = pressure / 1013.0 * 283.0 / (273.0 + c.temperature);
    const double up = 1.02 / std::tan((h + 10.3 / (h + 5.11)) * kDeg) * scale * kArcmin;
    const double down = -1.0 / std::tan((h + 7.31 / (h + 4.4)) * kDeg) * scale * kArcmin;
    const double actualUp = RefractionFromGeometric(h * kDeg, c.siteAltitude, c.temperature);
    const double actualDown = RefractionFromApparent(h * kDeg, c.siteAltitude, c.temperature);
    EXPECT_NEAR(actualUp, up, 1e-12 * std::fabs(up))
        << "from true " << h << " deg at " << c.siteAltitude << " m, " << c.temperature
        << " C: expected " << up / kArcmin << "' actual " << actualUp / kArcmin << "'";
    EXPECT_NEAR(actualDown, down, 1e-12 * std::fabs(down))
        << "from apparent " << h << " deg at " << c.siteAltitude << " m, " << c.temperature
        << " C: expected " << down / kArcmin << "' actual " << actualDown / kArcmin << "'";
  }
}

// ---------------------------------------------------------------- coordinate kinds

TEST_F(AstroMathTest, MeeusExample13bThroughTheKindChain) {
  // Meeus Example 13.b: Venus at 23h09m16.641s -6 43' 11.61" seen from Washington
  // (77 03' 56" W, 38 55' 17" N) at 1987 April 10 19h21m00s UT: A = 68.0337 deg from the south
  // (-111.9663 deg from north through east), h = 15.1249 deg. Meeus uses apparent sidereal time
  // (nutation -0.24 s); the model uses mean sidereal time, which shifts the hour angle by
  // 0.001 deg: tolerance 0.003 deg.
  SetSite(Dms(77, 3, 56) * kDeg, Dms(38, 55, 17) * kDeg);
  const U_ASTRO_COORD venus{Hms(23, 9, 16.641) * 15 * kDeg, Dms(-6, 43, 11.61) * kDeg,
                            COORD_RA_DEC};
  const ASTRO_COORD_SET set = MakeAstroCoord(venus, COORD_AZ_ALT, TicksAt(1987, 4, 10, 19, 21, 0));
  const U_ASTRO_COORD& horizontal = set.entries[COORD_AZ_ALT].Value();
  EXPECT_NEAR(horizontal.first, -111.9663 * kDeg, 0.003 * kDeg)
      << "azimuth expected -111.9663, actual " << horizontal.first / kDeg;
  EXPECT_NEAR(horizontal.second, 15.1249 * kDeg, 0.003 * kDeg)
      << "altitude expected 15.1249, actual " << horizontal.second / kDeg;
  EXPECT_NEAR(set.entries[COORD_HA_DEC].Value().first, 64.352133 * kDeg, 0.003 * kDeg);
  EXPECT_FALSE(set.entries[COORD_AZ_ALT_APPARENT].HasValue());
  EXPECT_FALSE(set.entries[COORD_HA_DEC_APPARENT].HasValue());
}

TEST_F(AstroMathTest, ChainFillsExactlyTheEntriesOnTheWay) {
  SetSite(0.3, 0.8, 500.0, 5.0);
  const int64_t ticks = TicksAt(2024, 3, 1, 22);
  struct Case {
    int given;
    int wanted;
    bool filled[5];
  };
  const Case cases[] = {
      {0, 4, {true, true, true, true, true}},
      {4, 1, {false, true, true, true, true}},
      {2, 2, {false, false, true, false, false}},
      {3, 0, {true, true, true, true, false}},
      {1, 3, {false, true, true, true, false}},
  };
  for (const auto& c : cases) {
    const U_ASTRO_COORD value{1.0, 0.6, c.given};
    const ASTRO_COORD_SET set = MakeAstroCoord(value, c.wanted, ticks);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(set.entries[k].HasValue(), c.filled[k])
          << "given " << c.given << " wanted " << c.wanted << " entry " << k;
      if (set.entries[k].HasValue()) {
        EXPECT_EQ(set.entries[k].Value().kind, k);
      }
    }
    EXPECT_TRUE(set.entries[c.given].Value() == value) << "the given entry is stored as is";
  }
}

TEST_F(AstroMathTest, ConvertReturnsTheWantedKindAndRoundTrips) {
  SetSite(-0.2, 0.7, 100.0, 15.0);
  SetSimulatedTicks(TicksAt(2025, 6, 21, 3, 30));
  const U_ASTRO_COORD same{0.4, 0.3, COORD_AZ_ALT};
  EXPECT_TRUE(ConvertAstroCoord(same, COORD_AZ_ALT) == same) << "2 to 2 is unchanged";

  // RA/Dec of a star above the horizon, to apparent HA/Dec and back: refraction up and down
  // use two formulas that agree to 0.1' (Meeus ch. 16).
  const double lst = GetLocalSiderealTime();
  const U_ASTRO_COORD star{WrapAngle2Pi(lst - 0.5), 0.4, COORD_RA_DEC};
  const U_ASTRO_COORD app = ConvertAstroCoord(star, COORD_HA_DEC_APPARENT);
  EXPECT_EQ(app.kind, COORD_HA_DEC_APPARENT);
  const U_ASTRO_COORD geo = ConvertAstroCoordValues(app.kind, app.first, app.second, COORD_HA_DEC);
  EXPECT_EQ(geo.kind, COORD_HA_DEC);
  EXPECT_NEAR(geo.first, 0.5, 1e-9 + 0.1 * kArcmin);
  EXPECT_NEAR(geo.second, 0.4, 0.1 * kArcmin);
  // The apparent position is higher in the sky than the geometric one.
  const U_ASTRO_COORD hz = ConvertAstroCoord(star, COORD_AZ_ALT);
  const U_ASTRO_COORD hzApp = ConvertAstroCoord(star, COORD_AZ_ALT_APPARENT);
  EXPECT_GT(hzApp.second, hz.second);
  EXPECT_EQ(hzApp.first, hz.first);
  const U_ASTRO_COORD back = ConvertAstroCoord(geo, COORD_RA_DEC);
  EXPECT_NEAR(WrapAnglePi(back.first - star.first), 0.0, 0.1 * kArcmin);
}

TEST_F(AstroMathTest, UnknownKindsAreRejectedBeforeAnyEntryIsTouched) {
  const int64_t ticks = TicksAt(2025, 1, 1);
  SetSimulatedTicks(ticks);
  const int bad[] = {-1, 5, 6, 100, std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max()};
  for (int kind : bad) {
    // An unknown given kind: no source entry.
    for (int wanted : {0, 2, 4, kind}) {
      const U_ASTRO_COORD v{0.1, 0.2, kind};
      EXPECT_EQ(MessageOf([&] { MakeAstroCoord(v, wanted, ticks); }), "Read null Nullable")
          << "given " << kind << " wanted " << wanted;
      EXPECT_EQ(MessageOf([&] { ConvertAstroCoord(v, wanted); }), "Read null Nullable")
          << "given " << kind << " wanted " << wanted;
      EXPECT_EQ(MessageOf([&] { ConvertAstroCoordValues(kind, 0.1, 0.2, wanted); }),
                "Read null Nullable");
    }
    // A known given kind and an unknown wanted one: the empty-message exception.
    for (int given = 0; given < 5; ++given) {
      const U_ASTRO_COORD v{0.1, 0.2, given};
      EXPECT_EQ(MessageOf([&] { MakeAstroCoord(v, kind, ticks); }), "")
          << "given " << given << " wanted " << kind;
      EXPECT_EQ(MessageOf([&] { ConvertAstroCoord(v, kind); }), "")
          << "given " << given << " wanted " << kind;
    }
  }
}

// ---------------------------------------------------------------- rates and rounding

TEST(ClassifyRateTest, Table) {
  struct Case {
    const char* what;
    double rate;
    bool match;
    int kind;
    double factor;
  };
  const Case cases[] = {
      {"zero is sidereal x 0", 0.0, true, RATE_SIDEREAL, 0},
      {"sidereal", kSiderealRate, true, RATE_SIDEREAL, 1},
      {"sidereal x 1.0009 (inside 0.1 %)", kSiderealRate * 1.0009, true, RATE_SIDEREAL, 1},
      {"sidereal x 0.9991", kSiderealRate * 0.9991, true, RATE_SIDEREAL, 1},
      {"sidereal x 1.0011 (outside)", kSiderealRate * 1.0011, false, 0, 0},
      {"sidereal x 0.125", kSiderealRate * 0.125, true, RATE_SIDEREAL, 0.125},
      {"sidereal x 96", kSiderealRate * 96, true, RATE_SIDEREAL, 96},
      {"solar is 0.27 % off sidereal", kSolarRate, true, RATE_SOLAR, 1},
      {"solar x 45", kSolarRate * 45, true, RATE_SOLAR, 45},
      {"lunar", kLunarRate, true, RATE_LUNAR, 1},
      {"twice lunar", 2 * kLunarRate, false, 0, 0},
      {"negative sidereal", -kSiderealRate, false, 0, 0},
      {"tiny positive", 1e-12, false, 0, 0},
      {"NaN", std::nan(""), false, 0, 0},
  };
  for (const auto& c : cases) {
    TrackingRate out{7, 3.5};  // a sentinel that a miss must leave alone
    const bool got = ClassifyRate(c.rate, out);
    EXPECT_EQ(got, c.match) << c.what;
    if (c.match) {
      EXPECT_EQ(out.kind, c.kind) << c.what;
      EXPECT_EQ(out.factor, c.factor) << c.what;
    } else {
      EXPECT_EQ(out.kind, 7) << c.what << ": out changed on a miss";
      EXPECT_EQ(out.factor, 3.5) << c.what;
    }
  }
}

TEST(RoundToIntTest, Table) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    int32_t expected;
  };
  const Case cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {1.5, 2},
      {-1.5, -2},
      {0.49, 0},
      {0.0, 0},
      {-0.0, 0},
      {-0.5, -1},
      {0.5, 1},
      // The largest double below one half: adding 0.5 would round up to 1.
      {0.49999999999999994, 0},
      {-0.49999999999999994, 0},
      {2147483646.5, kMax},
      {-2147483647.5, kMin},
      // Beyond the 32-bit range: saturated.
      {2147483647.4, kMax},
      {2147483647.5, kMax},
      {2147483648.0, kMax},
      {-2147483648.4, kMin},
      {-2147483649.0, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {inf, kMax},
      {-inf, kMin},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToInt(c.x), c.expected) << "RoundToInt(" << c.x << ")";
  }
}

}  // namespace
}  // namespace HV
