// Display texts of angles, clock times, coordinates and rates: decomposition at every precision
// with the rounding (halves to even) and carry edge cases, and the fixed text forms.
#include "services/astro_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <memory>
#include <string>

#include "platform/std/translator.h"

namespace HV {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kHour = kPi / 12.0;
const std::string kD = "\u00B0";
const std::string kP = "\u2032";

TEST(DecomposeAngle, RoundingAndCarryTable) {
  struct Case {
    const char* name;
    double angle;
    bool degrees;
    int precision;
    AngleParts want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"6 h at precision 4", kPi / 2, false, 4, {1, 6, 0, 0}},
      {"-90 deg", -kPi / 2, true, 4, {-1, 90, 0, 0}},
      {"zero", 0.0, true, 1, {0, 0, 0, 0}},
      {"NaN", nan, true, 2, {0, 0, 0, 0}},
      {"infinity", -std::numeric_limits<double>::infinity(), true, 2, {-1, 0, 0, 0}},
      {"overflowing units", std::numeric_limits<double>::max(), true, 6, {1, 0, 0, 0}},
      // 10.99999 deg = 10 deg 59' 59.964": the seconds round to 60 and carry twice.
      {"carry through seconds (2)", 10.99999 * kDeg, true, 2, {1, 11, 0, 0}},
      {"carry through tenths of seconds (1)", 10.99999 * kDeg, true, 1, {1, 11, 0, 0}},
      {"carry through tenths of minutes (3)", 10.99999 * kDeg, true, 3, {1, 11, 0, 0}},
      // 359 deg 59.7': the minutes round to 60 and the whole part becomes 360, not 0.
      {"no wrap of the whole part", (359 + 59.7 / 60) * kDeg, true, 4, {1, 360, 0, 0}},
      // Seconds exactly on a half go to the even neighbour.
      {"0.5 s down", 0.5 / 3600 * kDeg, true, 2, {1, 0, 0, 0}},
      {"1.5 s up", 1.5 / 3600 * kDeg, true, 2, {1, 0, 0, 2}},
      {"4.5 s down", 4.5 / 3600 * kDeg, true, 2, {1, 0, 0, 4}},
      {"31.5 s up", 31.5 / 3600 * kDeg, true, 2, {1, 0, 0, 32}},
      {"2.5 deg down", 2.5 * kDeg, true, 6, {1, 2, 0, 0}},
      {"3.5 deg up", 3.5 * kDeg, true, 6, {1, 4, 0, 0}},
      {"2.5 h down", 2.5 * kHour, false, 6, {1, 2, 0, 0}},
      {"0.25 deg to tenths, down", 0.25 * kDeg, true, 5, {1, 0.2, 0, 0}},
      {"0.75 deg to tenths, up", 0.75 * kDeg, true, 5, {1, 0.8, 0, 0}},
      // Truncation above the rounded part: 1 deg 2' 3.44" at each precision.
      {"precision 1", (1 + 2 / 60.0 + 3.44 / 3600) * kDeg, true, 1, {1, 1, 2, 3.4}},
      {"precision 2", (1 + 2 / 60.0 + 3.44 / 3600) * kDeg, true, 2, {1, 1, 2, 3}},
      {"precision 3", (1 + 2 / 60.0 + 3.44 / 3600) * kDeg, true, 3, {1, 1, 2.1, 0}},
      {"precision 4", (1 + 2 / 60.0 + 33.44 / 3600) * kDeg, true, 4, {1, 1, 3, 0}},
      {"precision 5", 1.36 * kDeg, true, 5, {1, 1.4, 0, 0}},
      {"precision 6", 1.6 * kDeg, true, 6, {1, 2, 0, 0}},
      {"precision 0", 1.6 * kDeg, true, 0, {1, 0, 0, 0}},
      {"precision 7", -1.6 * kDeg, true, 7, {-1, 0, 0, 0}},
      // Hours are not wrapped at 24.
      {"30 h", 30 * kHour, false, 4, {1, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AngleParts p = DecomposeAngle(c.angle, c.degrees, c.precision);
    EXPECT_EQ(p.sign, c.want.sign);
    EXPECT_NEAR(p.whole, c.want.whole, 1e-9);
    EXPECT_NEAR(p.minutes, c.want.minutes, 1e-9);
    EXPECT_NEAR(p.seconds, c.want.seconds, 1e-9);
  }
}

TEST(SplitAngle, TextsAtEveryPrecision) {
  struct Case {
    double angle;
    bool degrees;
    int precision;
    AngleTexts want;
  };
  const double a = -(123 + 4 / 60.0 + 5.67 / 3600) * kDeg;
  const Case cases[] = {
      {a, true, 1, {-1, "123", "04", "05.7"}},
      {a, true, 2, {-1, "123", "04", "06"}},
      {a, true, 3, {-1, "123", "04.1", ""}},
      {a, true, 4, {-1, "123", "04", ""}},
      {a, true, 5, {-1, "123.1", "", ""}},
      {a, true, 6, {-1, "123", "", ""}},
      {a, true, 9, {-1, "", "", ""}},
      {0.0, true, 1, {0, "0", "00", "00.0"}},
      {0.0, false, 5, {0, "0.0", "", ""}},
      {10.99999 * kDeg, true, 3, {1, "11", "00.0", ""}},
      {(7 + 5 / 60.0) * kHour, false, 2, {1, "7", "05", "00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " rad, degrees " << c.degrees << ", precision "
                                    << c.precision);
    const AngleTexts t = SplitAngle(c.angle, c.degrees, c.precision);
    EXPECT_EQ(t.sign, c.want.sign);
    EXPECT_EQ(t.whole, c.want.whole);
    EXPECT_EQ(t.minutes, c.want.minutes);
    EXPECT_EQ(t.seconds, c.want.seconds);
  }
}

TEST(FormatDegMin, WrapsIntoOneTurn) {
  struct Case {
    double degrees;
    std::string want;
  };
  const Case cases[] = {
      {123 + 4 / 60.0, "123" + kD + "04" + kP},
      {12 + 5 / 60.0, "12" + kD + "05" + kP},
      {-90, "270" + kD + "00" + kP},
      {370.5, "10" + kD + "30" + kP},
      {359 + 59.7 / 60, "360" + kD + "00" + kP},  // rounds up; the whole part is not wrapped
      {0, "0" + kD + "00" + kP},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDegMin(c.degrees * kDeg), c.want) << c.degrees;
}

TEST(FormatClockTime, TwelveHourClockTable) {
  struct Case {
    double hours;
    bool noSuffix;
    std::string want;
  };
  const Case cases[] = {
      {0, false, "12:00AM"},
      {12.5, false, "12:30PM"},
      {13.25, false, "01:15PM"},
      {13.25, true, "01:15"},
      {-1, false, "11:00PM"},
      {19.0833, false, "07:05PM"},
      {11.99, false, "11:59AM"},
      {11.9999, false, "12:00PM"},  // rounds up to noon
      {25.5, false, "01:30AM"},     // folded into one day
      // Less than half a minute before midnight rounds up to 24:00, which is midnight.
      {23.9999, false, "12:00AM"},
      {23.9999, true, "12:00"},
      {-0.0001, false, "12:00AM"},
      {23.99, false, "11:59PM"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatClockTime(c.noSuffix, c.hours), c.want) << c.hours << " h";
}

TEST(FormatHoursClock, PositionOnATwelveHourDial) {
  EXPECT_EQ(FormatHoursClock(kPi), "06:00");
  EXPECT_EQ(FormatHoursClock(0.0), "12:00");
  EXPECT_EQ(FormatHoursClock(-kPi / 2), "09:00");
  EXPECT_EQ(FormatHoursClock(2 * kPi - 1e-9), "12:00");
  EXPECT_EQ(FormatHoursClock(kPi / 6 + 2 * kPi), "01:00");
}

TEST(FormatCoordinates, HemisphereLetters) {
  struct Case {
    double degrees;
    std::string longitude;
    std::string latitude;
  };
  const Case cases[] = {
      {0, "0" + kD + "00" + kP, "0" + kD + "00" + kP},
      {-100.5, "100" + kD + "30" + kP + "E", "100" + kD + "30" + kP + "S"},
      {100.5, "100" + kD + "30" + kP + "W", "100" + kD + "30" + kP + "N"},
      {-(33 + 52 / 60.0), "33" + kD + "52" + kP + "E", "33" + kD + "52" + kP + "S"},
      {59.9999, "60" + kD + "00" + kP + "W", "60" + kD + "00" + kP + "N"},
      // The letter follows the sign even when the text rounds to zero.
      {-1e-9, "0" + kD + "00" + kP + "E", "0" + kD + "00" + kP + "S"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLongitude(c.degrees * kDeg), c.longitude) << c.degrees;
    EXPECT_EQ(FormatLatitude(c.degrees * kDeg), c.latitude) << c.degrees;
  }
}

TEST(FormatTrackingRate, NamesAndFactors) {
  struct Case {
    int kind;
    double factor;
    std::string want;
  };
  const Case cases[] = {
      {RATE_SOLAR, 0, "No Tracking"},
      {7, 0, "No Tracking"},
      {RATE_SIDEREAL, 1, "Sidereal"},
      {RATE_LUNAR, 1, "Lunar"},
      {RATE_SOLAR, 1, "Solar"},
      {7, 1, "<? rate>"},
      {-1, 2, "2x <? rate>"},
      {RATE_LUNAR, 2, "2x Lunar"},
      {RATE_SIDEREAL, 0.5, "0.5x Sidereal"},
      {RATE_SOLAR, 12, "12x Solar"},
      {RATE_SIDEREAL, -1, "-1x Sidereal"},
      // General float text: 15 significant digits, no trailing zeros, E form outside the range.
      {RATE_SIDEREAL, 1.0 / 3, "0.333333333333333x Sidereal"},
      {RATE_SIDEREAL, 2.0 / 3, "0.666666666666667x Sidereal"},
      {RATE_SIDEREAL, 0.00001, "0.00001x Sidereal"},
      {RATE_SIDEREAL, 0.000001, "1E-6x Sidereal"},
      {RATE_SIDEREAL, 1.5e-7, "1.5E-7x Sidereal"},
      {RATE_SIDEREAL, 123456789012345, "123456789012345x Sidereal"},
      {RATE_SIDEREAL, 1e15, "1E15x Sidereal"},
      {RATE_SIDEREAL, 1.25e20, "1.25E20x Sidereal"},
      {RATE_SIDEREAL, 100, "100x Sidereal"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTrackingRate({c.kind, c.factor}), c.want) << c.kind << " " << c.factor;
}

TEST(FormatTexts, LettersNamesAndTheRatePatternAreTranslated) {
  auto table = std::make_shared<plat::Translator::Table>(plat::Translator::Table{
      {"E", "O"},
      {"S", "S\u00FCd"},
      {"No Tracking", "Keine Nachf\u00FChrung"},
      {"Sidereal", "Siderisch"},
      {"%0:sx %1:s", "%1:s \u00D7%0:s"},  // reordered
  });
  plat::Translator::Instance().SetLanguage("de", table);
  EXPECT_EQ(FormatLongitude(-100.5 * kDeg), "100" + kD + "30" + kP + "O");
  EXPECT_EQ(FormatLongitude(100.5 * kDeg), "100" + kD + "30" + kP + "W");  // no entry: as written
  EXPECT_EQ(FormatLatitude(-1 * kDeg), "1" + kD + "00" + kP + "S\u00FCd");
  EXPECT_EQ(FormatTrackingRate({RATE_LUNAR, 0}), "Keine Nachf\u00FChrung");
  EXPECT_EQ(FormatTrackingRate({RATE_SIDEREAL, 1}), "Siderisch");
  EXPECT_EQ(FormatTrackingRate({RATE_SIDEREAL, 0.5}), "Siderisch \u00D70.5");
  EXPECT_EQ(FormatTrackingRate({RATE_SOLAR, 2}), "Solar \u00D72");
  // The clock suffixes stay as they are.
  EXPECT_EQ(FormatClockTime(false, 13.25), "01:15PM");
  plat::Translator::Instance().SetLanguage("en", nullptr);
}

TEST(IsValidIPv4, Table) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"127.20.30.40", true},
      {"127.002.003.004", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"127.1.1.256", false},
      {"127.2.3", false},
      {"127.2.3.4.5", false},
      {"127..2.3", false},
      {"127.2.3.", false},
      {".127.2.3", false},
      {"127.2.3.-4", false},
      {"127.2.3.+4", false},
      {" 127.2.3.4", false},
      {"127.2.3.4 ", false},
      {"127.2.3.0x4", false},
      {"127.2.3.99999999999999999999", false},
      {"", false},
      {"...", false},
      {"127.2.3.\xd9\xa3", false},  // a non-ASCII digit
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidIPv4(c.text), c.valid) << '"' << c.text << '"';
}

}  // namespace
}  // namespace HV
