// Sun position, rise and set, and the Sun's visibility. Places and dates are checked against
// published tables (each test names its source and its tolerance); the local clock is the host's,
// set per test through a POSIX TZ rule.
#include "services/visibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/services/sky_test_util.h"

namespace HV {
namespace {

using sky_test::kDeg;
using sky_test::ScopedSky;
using sky_test::ScopedTimeZone;
using sky_test::TicksAt;

constexpr double kMinute = 1.0 / 60.0;  // in hours

std::string Hm(double hours) {
  const int total = static_cast<int>(std::lround(hours * 60.0));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", total / 60, total % 60);
  return buf;
}

TEST(SunPosition, AtEquinoxAndSolsticeMatchesTheAlmanac) {
  // Instants from the US Naval Observatory's table of equinoxes and solstices: the March 2024
  // equinox at 03:06 UTC (right ascension 0 h, declination 0) and the June 2025 solstice at
  // 02:42 UTC (right ascension 6 h, declination = obliquity 23.436 deg). The short formula is
  // good to about 0.01 deg; tolerance 0.02 deg in declination, 0.05 deg in right ascension.
  struct Case {
    const char* name;
    int64_t ticks;
    double raDeg;
    double decDeg;
  };
  const Case cases[] = {
      {"equinox 2024-03-20", TicksAt(2024, 3, 20, 3, 6), 0.0, 0.0},
      {"solstice 2025-06-21", TicksAt(2025, 6, 21, 2, 42), 90.0, 23.436},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSky sky;
    sky.At(c.ticks);
    const AnglePair sun = GetSunPosition();
    EXPECT_NEAR(sun.first / kDeg, c.raDeg, 0.05);
    EXPECT_NEAR(sun.second / kDeg, c.decDeg, 0.02);
  }
}

TEST(SunPosition, RightAscensionIsNotWrapped) {
  // Late December the Sun stands at about 18 h = 270 deg, which comes out as -90 deg.
  ScopedSky sky;
  sky.At(TicksAt(2025, 12, 21, 12));
  EXPECT_NEAR(GetSunPosition().first / kDeg, -90.0, 0.5);
}

TEST(RiseSet, LondonAtTheSolsticesMatchesPublishedTimes) {
  // London (51.50 N, 0.12 W). June: British Astronomical Association table for 2019-06-21,
  // rise 04:41, noon 13:01, set 21:20 BST. December: i newspaper table for 2018-12-21, rise 08:04,
  // set 15:53 GMT (noon taken as their midpoint). Tolerances: 2 minutes for the transit; 5
  // minutes for rise and set, each measured from where it would lie if the day were 8 minutes
  // shorter in June and 4 minutes shorter in December, because rise and set are counted for the
  // Sun's centre 34' below the horizon (tables count its upper limb, 50' below) with the hour
  // angle scaled as sidereal time.
  ScopedTimeZone tz("GMT0BST,M3.5.0/1,M10.5.0");
  struct Case {
    const char* name;
    int64_t noonTicks;
    double rise;
    double transit;
    double set;
    double shorterBy;  // minutes
  };
  const Case cases[] = {
      {"2019-06-21", TicksAt(2019, 6, 21, 11), 4 + 41 * kMinute, 13 + 1 * kMinute,
       21 + 20 * kMinute, 8.0},
      {"2018-12-21", TicksAt(2018, 12, 21, 12), 8 + 4 * kMinute, 11 + 58.5 * kMinute,
       15 + 53 * kMinute, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSky sky;
    sky.Place(51.50, -0.12);
    sky.At(c.noonTicks);
    const RiseSetInfo info = ComputeRiseSet(GetSunPosition());
    ASSERT_EQ(info.status, RISESET_RISES_AND_SETS);
    const double rise = c.rise + c.shorterBy / 2 * kMinute;
    const double set = c.set - c.shorterBy / 2 * kMinute;
    EXPECT_NEAR(info.transit, c.transit, 2 * kMinute)
        << "transit " << Hm(info.transit) << " expected " << Hm(c.transit);
    EXPECT_NEAR(info.rise, rise, 5 * kMinute) << "rise " << Hm(info.rise) << " expected " << Hm(rise);
    EXPECT_NEAR(info.set, set, 5 * kMinute) << "set " << Hm(info.set) << " expected " << Hm(set);
    EXPECT_TRUE(IsSunVisible());
  }
}

TEST(SunVisible, ThroughALondonSummerDay) {
  // Rise 04:41 and set 21:20 BST on 2019-06-21 (as above; this computation gives 04:47 and
  // 21:18), with ten minutes of margin either side.
  ScopedTimeZone tz("GMT0BST,M3.5.0/1,M10.5.0");
  ScopedSky sky;
  sky.Place(51.50, -0.12);
  struct Case {
    int hourBst;
    int minute;
    bool visible;
  };
  const Case cases[] = {{0, 30, false}, {4, 20, false}, {5, 0, true}, {12, 0, true},
                        {21, 20, true}, {21, 40, false}, {23, 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hourBst << ":" << c.minute << " BST");
    // BST is UTC + 1; 00:30 BST is 23:30 UTC the day before.
    const int64_t ticks = TicksAt(2019, 6, 21, c.hourBst, c.minute) - 3600 * kTicksPerSecond;
    sky.At(ticks);
    EXPECT_EQ(IsSunVisible(), c.visible);
  }
}

TEST(RiseSet, HighLatitudesAllDayUpOrDown) {
  // The Sun's declination is about +23.4 deg late in June and -23.4 deg late in December, so at
  // 80 deg north (and its mirror in the south) it neither sets nor rises (90 - 23.4 <= 80); the
  // same holds at Tromso (69.65 N, 18.96 E), well inside its midnight-sun season. Checked at local midnight and noon: the answer holds all day.
  ScopedTimeZone tz("UTC0");
  struct Case {
    const char* name;
    double lat;
    double eastLon;
    int month;
    int status;
    bool visible;
  };
  const Case cases[] = {
      {"80 N, June", 80.0, 0.0, 6, RISESET_ALWAYS_UP, true},
      {"80 N, December", 80.0, 0.0, 12, RISESET_NEVER_UP, false},
      {"80 S, December", -80.0, 0.0, 12, RISESET_ALWAYS_UP, true},
      {"80 S, June", -80.0, 0.0, 6, RISESET_NEVER_UP, false},
      {"Tromso, June", 69.65, 18.96, 6, RISESET_ALWAYS_UP, true},
  };
  for (const Case& c : cases) {
    for (int hour : {0, 12}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << hour << ":00 UTC");
      ScopedSky sky;
      sky.Place(c.lat, c.eastLon);
      sky.At(TicksAt(2025, static_cast<unsigned>(c.month), 22, hour));
      const RiseSetInfo info = ComputeRiseSet(GetSunPosition());
      EXPECT_EQ(info.status, c.status);
      EXPECT_EQ(info.rise, 0.0);
      EXPECT_EQ(info.set, 0.0);
      EXPECT_EQ(IsSunVisible(), c.visible);
    }
  }
}

TEST(RiseSet, MidnightSunJustInsideTheArcticCircleIsVisibleAllDay) {
  // Rovaniemi (66.50 N, 25.73 E) lies a few arcminutes south of the Arctic Circle: at midsummer
  // the Sun's centre dips just below the geometric horizon at midnight but never below the
  // refracted one, and the town has the midnight sun from 6 June to 7 July (Visit Rovaniemi, the
  // town's tourist board). The hour-angle cosine lies below -1 there, so no rise and set
  // can be computed; the Sun counts as up at midnight and at noon alike.
  ScopedTimeZone tz("EET-2EEST,M3.5.0/3,M10.5.0/4");
  for (int utcHour : {10, 21}) {  // 13:00 and 00:00 local summer time
    SCOPED_TRACE(testing::Message() << utcHour << ":00 UTC");
    ScopedSky sky;
    sky.Place(66.50, 25.73);
    sky.At(TicksAt(2025, 6, 21, utcHour));
    EXPECT_EQ(ComputeRiseSet(GetSunPosition()).status, RISESET_ALWAYS_UP);
    EXPECT_TRUE(IsSunVisible());
  }
}

TEST(SolveRiseSet, EquatorHalfArcAndCulminationFold) {
  // At latitude 0 and declination 0 the hour angle of rise is acos(-0.0098906) = 90.567 deg,
  // that is 90.567 / 15 = 6.0378 sidereal hours = 6.0213 solar hours either side of the transit.
  // A right ascension 12.5 sidereal hours ahead of the sidereal time culminates 11.5 sidereal
  // hours ago instead. Tolerance 1e-4 h (single precision).
  struct Case {
    const char* name;
    float ra;
    int32_t siderealSeconds;
    double transit;
  };
  const Case cases[] = {
      {"culminating now", 90.0f, 6 * 3600, 12.0},
      {"d = 12.5 h", 187.5f, 0, 12.0 - 11.5 * 0.99726852},
      {"d = -12.5 h", 0.0f, 12 * 3600 + 1800, 12.0 + 11.5 * 0.99726852},
      {"sidereal time above a day", 90.0f, 30 * 3600, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RiseSetWork w;
    w.latitude = 0.0f;
    w.dec = 0.0f;
    w.ra = c.ra;
    w.siderealSeconds = c.siderealSeconds;
    w.hour = 12;
    ASSERT_EQ(SolveRiseSetTimes(w), 1);
    EXPECT_NEAR(w.transit, c.transit, 1e-4);
    EXPECT_NEAR(std::fmod(w.transit - w.rise + 24.0, 24.0), 6.0213, 1e-4);
    EXPECT_NEAR(std::fmod(w.set - w.transit + 24.0, 24.0), 6.0213, 1e-4);
    EXPECT_GE(w.rise, 0.0f);
    EXPECT_LT(w.set, 24.0f);
    EXPECT_LT(w.siderealHour, 24.0f);
  }
}

TEST(SolveRiseSet, NoCrossingWritesNothing) {
  RiseSetWork w;
  w.latitude = 66.5f;
  w.dec = 23.44f;
  w.rise = w.transit = w.set = -7.0f;
  EXPECT_EQ(SolveRiseSetTimes(w), -1);
  EXPECT_EQ(w.rise, -7.0f);
  EXPECT_EQ(w.transit, -7.0f);
  EXPECT_EQ(w.set, -7.0f);
}

TEST(SunVisibleAt, MarginsAroundRiseAndSet) {
  struct Case {
    double rise;
    double set;
    int hour;
    int minute;
    bool visible;
  };
  const Case cases[] = {
      // Rise 05:00, set 21:00.
      {5.0, 21.0, 4, 51, true},
      {5.0, 21.0, 21, 9, true},
      {5.0, 21.0, 4, 49, false},
      {5.0, 21.0, 21, 11, false},
      // Rise 03:00, set 00:30 after midnight: the visible span crosses midnight.
      {3.0, 0.5, 23, 0, true},
      {3.0, 0.5, 0, 35, true},
      {3.0, 0.5, 1, 0, false},
      {3.0, 0.5, 2, 49, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rise " << c.rise << " set " << c.set << " at " << c.hour
                                    << ":" << c.minute);
    const RiseSetInfo info{RISESET_RISES_AND_SETS, c.rise, 0.0, c.set};
    EXPECT_EQ(SunVisibleAt(info, c.hour + c.minute / 60.0), c.visible);
  }
  EXPECT_TRUE(SunVisibleAt({RISESET_ALWAYS_UP, 0, 0, 0}, 12.0));
  EXPECT_FALSE(SunVisibleAt({RISESET_NEVER_UP, 0, 0, 0}, 12.0));
}

}  // namespace
}  // namespace HV
