#include "services/polar_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/astro_math.h"
#include "core/observer_location.h"
#include "services/astro_format.h"
#include "sky_test_util.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kArcmin = kPi / (180.0 * 60.0);

// Distance on the sky between two reticle marks (angle, distance from the pole in radians);
// the reticle draws the pole's neighbourhood flat, so this is the distance in the drawing.
double MarkSeparation(double a1, double r1, double a2, double r2) {
  return std::sqrt(std::max(0.0, r1 * r1 + r2 * r2 - 2 * r1 * r2 * std::cos(a1 - a2)));
}

TEST(PolarReticle, UnitStrokeAndPlacement) {
  EXPECT_DOUBLE_EQ(HV::ReticleUnit(320, 221, true), 110.5 / 484);
  EXPECT_DOUBLE_EQ(HV::ReticleUnit(320, 221, false), 110.5 / 1600);
  EXPECT_DOUBLE_EQ(HV::ReticleUnit(221, 900, true), 110.5 / 484) << "the smaller half-side";
  EXPECT_DOUBLE_EQ(HV::ReticleStroke(HV::ReticleUnit(8, 8, true)), 1.5) << "never thinner";
  EXPECT_DOUBLE_EQ(HV::ReticleStroke(1.0), 6.0);
  struct Case {
    double a, x, y;
  };
  // a from straight up, clockwise on the screen (y grows downwards).
  for (const Case c : {Case{0, 100, 90}, Case{kPi / 2, 110, 100}, Case{kPi, 100, 110},
                       Case{3 * kPi / 2, 90, 100}}) {
    const HV::ReticlePoint p = HV::ReticlePlace(100, 100, 10, c.a);
    EXPECT_NEAR(p.x, c.x, 1e-12) << c.a;
    EXPECT_NEAR(p.y, c.y, 1e-12) << c.a;
  }
}

TEST(PolarReticle, MarksNeverShrinkToSpecks) {
  // In a big box the discs keep their units; in a small one the largest disc of the reticle is
  // drawn 8 px wide in radius and the others keep their size relative to it.
  struct Case {
    const char* what;
    double units, unit, largest, radius;
  };
  const Case cases[] = {
      {"Polaris, 320x600 box", 12, 160.0 / 484, 12, 8.0},
      {"Polaris, big box", 12, 1.0, 12, 12.0},
      {"largest Octans star, 320x221 box", 19, 110.5 / 1600, 19, 8.0},
      {"faintest Octans star, same box", 10, 110.5 / 1600, 19, 80.0 / 19},
      {"faintest Octans star, huge box", 10, 1.0, 19, 10.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(HV::MarkRadius(c.units, c.unit, c.largest), c.radius, 1e-12) << c.what;
}

TEST(PolarReticle, PolarisClockReadingAtCulminationAndSixHoursLater) {
  // Upper culmination: right ascension equals the sidereal time, angle pi, 06:00 at the bottom;
  // six hours more of right ascension: 09:00 at the left.
  EXPECT_EQ(HV::FormatHoursClock(kPi), "06:00");
  EXPECT_EQ(HV::FormatHoursClock(kPi + kPi / 2), "09:00");
  EXPECT_EQ(HV::FormatHoursClock(0.0), "12:00");
  const HV::ReticlePoint bottom = HV::ReticlePlace(0, 0, 1, kPi);
  EXPECT_NEAR(bottom.y, 1.0, 1e-12);
  const HV::ReticlePoint left = HV::ReticlePlace(0, 0, 1, kPi + kPi / 2);
  EXPECT_NEAR(left.x, -1.0, 1e-12);
}

// Reference marks computed apart from this code (a short script): Greenwich mean sidereal time
// by the USNO expression 18.697374558 h + 24.06570982441908 h x (JD - 2451545.0), the star's
// J2000 place brought to the date by the rigorous IAU 1976 precession (Meeus, Astronomical
// Algorithms, eq. 21.2-21.4), angle = LST - RA + pi, distance = pi/2 + declination. At the J2000
// instant precession has not begun and the marks agree to 1"; in late 2026 the program's linear
// precession departs from the rigorous one near the pole, and we allow 2' on the sky: with the
// 320-pixel reticle 28000 units of 110/1600 px put 1' at about half a pixel.
TEST(PolarReticle, OctansMarksAgainstIndependentlyComputedPlaces) {
  struct Expected {
    double angle, poleDistance;
  };
  struct Case {
    const char* what;
    int64_t ticks;
    double longitude;  // positive west
    double tolerance;
    Expected marks[4];
  };
  const Case cases[] = {
      {"2000-01-01 00:00 UTC, Greenwich", sky_test::TicksAt(2000, 1, 1), 0.0, 1.0 / 60 * kArcmin,
       {{5.025725084, 0.043944835}, {5.211306128, 0.020621909}, {5.633395093, 0.018213868},
        {6.218114884, 0.041774909}}},
      {"2026-12-12 21:00 UTC, 70.5 W", sky_test::TicksAt(2026, 12, 12, 21), 70.5 * kPi / 180,
       2.0 * kArcmin,
       {{2.675126585, 0.046540353}, {2.832515087, 0.023120694}, {3.202626165, 0.020218315},
        {3.815313634, 0.042478639}}},
  };
  for (const Case& c : cases) {
    const auto marks = HV::OctansMarksAt(c.ticks, c.longitude);
    for (size_t i = 0; i < marks.size(); ++i) {
      const double r = marks[i].radiusUnits / 28000.0;
      const double sep = MarkSeparation(marks[i].angle, r, c.marks[i].angle, c.marks[i].poleDistance);
      EXPECT_LT(sep, c.tolerance) << c.what << " star " << i + 1 << ": " << sep / kArcmin << "'";
    }
  }
}

TEST(PolarReticle, OctansStarsTurnClockwiseWithSiderealTime) {
  const int64_t t = sky_test::TicksAt(2026, 6, 1, 3);
  const auto a = HV::OctansMarks(t, 1.0);
  const auto b = HV::OctansMarks(t, 1.1);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(b[i].angle - a[i].angle, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(b[i].radiusUnits, a[i].radiusUnits);
  }
}

// Polaris on the clock in late 2026, against the same independent computation as the Octans
// marks (USNO sidereal time, IAU 1976 precession of 2h31m50.2s +89 15' 51.3"): angle 4.551129682
// rad (08:41.5 on the dial) at 0.010902241 rad from the pole. The linear precession the clock
// uses is allowed 90" on the sky, i.e. about 0.04 rad of dial angle this close to the pole.
TEST(PolarReticle, PolarisAgainstAnIndependentlyComputedPlace) {
  const HV::ObserverSite saved = HV::CObserverLocation::Instance()->Get();
  HV::CObserverLocation::Instance()->Set({70.5 * kPi / 180, 0.7, 0.0, 10.0});
  HV::SetSimulatedTicks(sky_test::TicksAt(2026, 12, 12, 21));
  const double angle = HV::WrapAngle2Pi(HV::GetPolarisHourAngle());
  HV::ClearSimulatedTime();
  HV::CObserverLocation::Instance()->Set(saved);
  const double pole = 0.010902241;
  const double sep = MarkSeparation(angle, pole, 4.551129682, pole);
  EXPECT_LT(sep, 1.5 * kArcmin) << angle << " rad, " << sep / kArcmin << "'";
  // On the dial that tolerance is about 4 minutes either side of 08:41.5.
  const std::string reading = HV::FormatHoursClock(angle);
  EXPECT_TRUE(reading >= "08:38" && reading <= "08:45") << reading;
}

}  // namespace
