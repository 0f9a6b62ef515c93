// Display texts of angles, clock times, coordinates and tracking rates.
#include "services/astro_format.h"

#include <clocale>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string_view>
#include <vector>

#include "platform/std/translator.h"
#include "services/kvstore.h"


namespace HV {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr const char* kDegreeSign = "\u00B0";
constexpr const char* kPrime = "\u2032";
constexpr double kCarryTolerance = 0.001;

using plat::Translate;

// The decimal separator of the current locale's number settings ("." in the C locale).
std::string DecimalSeparator() {
  const lconv* lc = std::localeconv();
  if (lc == nullptr || lc->decimal_point == nullptr || lc->decimal_point[0] == '\0') return ".";
  return lc->decimal_point;
}

// Halves go to the even neighbour (the default floating-point rounding mode).
double RoundHalfEven(double x) { return std::nearbyint(x); }

// v with at least minIntDigits integer digits and exactly `decimals` decimals, rounded.
std::string FormatFixed(double v, int minIntDigits, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string text(buf, r.ptr);
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  size_t point = text.find('.');
  if (point == std::string::npos) point = text.size();
  const int intDigits = static_cast<int>(point - start);
  if (intDigits < minIntDigits) text.insert(start, static_cast<size_t>(minIntDigits - intDigits), '0');
  point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, DecimalSeparator());
  return text;
}

// The general float text (15 significant digits, no trailing zeros, E form outside
// 0.00001 <= |v| < 1E15) with the locale's decimal separator.
std::string FormatGeneral(double v) {
  std::string text = CKVStore::FormatDouble(v);
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, DecimalSeparator());
  return text;
}

// Fills "%0:s", "%1:s" (by index) and "%s" (in turn) from args; "%%" is a percent sign.
// Anything else is copied as it stands.
std::string FormatArgs(const std::string& pattern, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      out += pattern[i];
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (pattern[i + 1] == 's') {
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t index = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && index < 1000)
      index = index * 10 + static_cast<size_t>(pattern[j++] - '0');
    if (j > i + 1 && j + 1 < pattern.size() && pattern[j] == ':' && pattern[j + 1] == 's') {
      if (index < args.size()) out += args[index];
      next = index + 1;
      i = j + 1;
      continue;
    }
    out += pattern[i];
  }
  return out;
}

std::string FormatWithLetter(double x, const char* positive, const char* negative) {
  const AngleTexts t = SplitAngle(x, true, ANGLE_MINUTES);
  std::string out = t.whole + kDegreeSign + t.minutes + kPrime;
  if (t.sign > 0) out += Translate(positive);
  if (t.sign < 0) out += Translate(negative);
  return out;
}

}  // namespace

AngleParts DecomposeAngle(double x, bool degrees, int precision) {
  AngleParts p;
  p.sign = x > 0.0 ? 1 : (x < 0.0 ? -1 : 0);
  const double f = std::fabs(x) * (degrees ? 180.0 : 12.0) / kPi;
  if (!std::isfinite(f)) return p;
  const double w = std::trunc(f);
  const double g = (f - w) * 60.0;  // minutes of the fraction
  const double m = std::trunc(g);
  const double s = (g - m) * 60.0;
  switch (precision) {
    case ANGLE_SECONDS_TENTHS: p.whole = w; p.minutes = m; p.seconds = 0.1 * RoundHalfEven(s / 0.1); break;
    case ANGLE_SECONDS: p.whole = w; p.minutes = m; p.seconds = RoundHalfEven(s); break;
    case ANGLE_MINUTES_TENTHS: p.whole = w; p.minutes = 0.1 * RoundHalfEven(g / 0.1); break;
    case ANGLE_MINUTES: p.whole = w; p.minutes = RoundHalfEven(g); break;
    case ANGLE_WHOLE_TENTHS: p.whole = 0.1 * RoundHalfEven(f / 0.1); break;
    case ANGLE_WHOLE: p.whole = RoundHalfEven(f); break;
    default: return p;
  }
  if (std::fabs(p.seconds - 60.0) < kCarryTolerance) {
    p.minutes += 1.0;
    p.seconds = 0.0;
  }
  if (std::fabs(p.minutes - 60.0) < kCarryTolerance) {
    p.whole += 1.0;
    p.minutes = 0.0;
  }
  return p;
}

AngleTexts SplitAngle(double angle, bool degrees, int precision) {
  const AngleParts p = DecomposeAngle(angle, degrees, precision);
  AngleTexts t;
  t.sign = p.sign;
  switch (precision) {
    case ANGLE_SECONDS_TENTHS:
    case ANGLE_SECONDS:
      t.whole = FormatFixed(p.whole, 1, 0);
      t.minutes = FormatFixed(p.minutes, 2, 0);
      t.seconds = FormatFixed(p.seconds, 2, precision == ANGLE_SECONDS_TENTHS ? 1 : 0);
      break;
    case ANGLE_MINUTES_TENTHS:
    case ANGLE_MINUTES:
      t.whole = FormatFixed(p.whole, 1, 0);
      t.minutes = FormatFixed(p.minutes, 2, precision == ANGLE_MINUTES_TENTHS ? 1 : 0);
      break;
    case ANGLE_WHOLE_TENTHS:
    case ANGLE_WHOLE:
      t.whole = FormatFixed(p.whole, 1, precision == ANGLE_WHOLE_TENTHS ? 1 : 0);
      break;
    default:
      break;
  }
  return t;
}

std::string FormatDegMin(double angle) {
  const AngleTexts t = SplitAngle(WrapAngle2Pi(angle), true, ANGLE_MINUTES);
  return t.whole + kDegreeSign + t.minutes + kPrime;
}

std::string FormatClockTime(bool noSuffix, double hours) {
  const double a = WrapAngle2Pi(hours * kPi / 12.0);
  const AngleTexts t = SplitAngle(a, false, ANGLE_MINUTES);
  int h = std::atoi(t.whole.c_str());
  // Half a minute before midnight rounds up to hour 24: that is midnight, not noon.
  if (h >= 24) h -= 24;
  int shown = h > 11 ? h - 12 : h;
  if (shown == 0) shown = 12;
  std::string out = FormatFixed(shown, 2, 0) + ":" + t.minutes;
  if (!noSuffix) out += h > 11 ? "PM" : "AM";
  return out;
}

std::string FormatHoursClock(double angle) { return FormatClockTime(true, angle * 6.0 / kPi); }

std::string FormatLongitude(double longitude) { return FormatWithLetter(longitude, "W", "E"); }

std::string FormatLatitude(double latitude) { return FormatWithLetter(latitude, "N", "S"); }

std::string FormatTrackingRate(TrackingRate rate) {
  if (rate.factor == 0.0) return Translate("No Tracking");
  const char* name = "<? rate>";
  if (rate.kind == RATE_SIDEREAL) name = "Sidereal";
  if (rate.kind == RATE_LUNAR) name = "Lunar";
  if (rate.kind == RATE_SOLAR) name = "Solar";
  const std::string translated = Translate(name);
  if (rate.factor == 1.0) return translated;
  return FormatArgs(Translate("%0:sx %1:s"), {FormatGeneral(rate.factor), translated});
}

bool IsValidIPv4(const std::string& text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    pieces.emplace_back(std::string_view(text).substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (pieces.size() != 4) return false;
  for (std::string_view piece : pieces) {
    for (char c : piece)
      if (c < '0' || c > '9') return false;
    int value = -1;  // an empty or unreadable piece
    if (!piece.empty()) {
      const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      if (r.ec != std::errc() || r.ptr != piece.data() + piece.size()) value = -1;
    }
    if (value < 0 || value > 255) return false;
  }
  return true;
}

}  // namespace HV
