// Display texts of angles (degrees or hours, minutes, seconds at six precisions), clock times,
// longitudes and latitudes, tracking rates, and the check of a dotted IPv4 address. Free
// functions without state; UI thread only (they read the translation table and the locale's
// decimal separator). Texts are UTF-8.
#pragma once

#include <string>

#include "core/astro_math.h"

namespace HV {

// Precision codes: which parts are shown and how the last one is rounded.
enum : int {
  ANGLE_SECONDS_TENTHS = 1,  // whole, minutes, seconds to 0.1
  ANGLE_SECONDS = 2,         // whole, minutes, whole seconds
  ANGLE_MINUTES_TENTHS = 3,  // whole, minutes to 0.1
  ANGLE_MINUTES = 4,         // whole, whole minutes
  ANGLE_WHOLE_TENTHS = 5,    // whole to 0.1
  ANGLE_WHOLE = 6,           // whole units
};

// sign: 1 positive, -1 negative, 0 zero or NaN; the parts are non-negative.
struct AngleParts {
  int sign = 0;
  double whole = 0.0;
  double minutes = 0.0;
  double seconds = 0.0;
};

// The parts as texts; a part the precision does not show is empty.
struct AngleTexts {
  int sign = 0;
  std::string whole;
  std::string minutes;
  std::string seconds;
};

// |angle| in degrees (degrees true) or hours, split into truncated whole units and minutes and
// rounded seconds (or as the precision says), halves to even; seconds and then minutes within
// 0.001 of 60 carry into the next part. The whole part is never wrapped. A precision outside
// 1..6, and an angle that is not finite (or whose units overflow), give zero parts.
AngleParts DecomposeAngle(double angle, bool degrees, int precision);
// DecomposeAngle with the parts formatted: whole "0" (or "0.0" at precision 5), minutes "00"
// (or "00.0" at 3), seconds "00" (or "00.0" at 1), with the locale's decimal separator.
AngleTexts SplitAngle(double angle, bool degrees, int precision);

// The angle wrapped into [0, 2 pi) as degrees and whole minutes: 123°04′ (no sign).
std::string FormatDegMin(double angle);
// hh:mm on a 12-hour clock with AM or PM appended unless noSuffix: 07:05PM. The hours are folded
// into one day; a time that rounds up to 24:00 shows as midnight, 12:00AM.
std::string FormatClockTime(bool noSuffix, double hours);
// The angle as a position on a 12-hour dial (a full turn is 12 hours): 06:00 for pi.
std::string FormatHoursClock(double angle);
// |longitude| as degrees and minutes, then W (positive, west) or E (negative), nothing for 0.
std::string FormatLongitude(double longitude);
// |latitude| as degrees and minutes, then N (positive) or S (negative), nothing for 0.
std::string FormatLatitude(double latitude);
// "No Tracking" for factor 0, the rate's name for factor 1, else "<factor>x <name>".
std::string FormatTrackingRate(TrackingRate rate);
// Four dot-separated decimal numbers 0..255 (leading zeros allowed), nothing else.
bool IsValidIPv4(const std::string& text);

}  // namespace HV
