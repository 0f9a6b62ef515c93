#include "platform/qt/formatters.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

namespace plat::qt {
namespace {

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::string Pad(int value, int width) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return value < 0 ? "-" + s : s;
}

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  return true;
}

// The AM/PM marker at position at, if any: its length (5 or 3) or 0.
size_t MarkerAt(std::string_view p, size_t at) {
  if (StartsWithNoCase(p, at, "am/pm")) return 5;
  if (StartsWithNoCase(p, at, "a/p")) return 3;
  return 0;
}

}  // namespace

DateTime LocalDateTime(int64_t wallMs) {
  int64_t secs = wallMs / 1000;
  int ms = static_cast<int>(wallMs % 1000);
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  const time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  DateTime out;
  if (localtime_r(&t, &tm) == nullptr) return out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = ms;
  out.weekday = tm.tm_wday;
  return out;
}

std::string FormatDateTime(std::string_view p, const DateTime& t) {
  bool twelveHour = false;
  for (size_t i = 0; i < p.size(); ++i)
    if (MarkerAt(p, i) != 0) twelveHour = true;
  const int month = (t.month >= 1 && t.month <= 12) ? t.month - 1 : 0;
  const int wday = (t.weekday >= 0 && t.weekday <= 6) ? t.weekday : 0;
  std::string out;
  bool afterHour = false;  // the last field written was an hour
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < p.size() && std::tolower(static_cast<unsigned char>(p[i + run])) == lc) ++run;
    if (c == '"' || c == '\'') {
      const size_t end = p.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? p.size() : end;
      out.append(p.substr(i + 1, stop - i - 1));
      i = stop == p.size() ? stop : stop + 1;
      continue;
    }
    if (const size_t marker = MarkerAt(p, i)) {
      const bool pm = t.hour >= 12;
      if (marker == 5) {
        const bool lower = c == 'a';
        out += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
      } else {
        const bool lower = c == 'a';
        out += pm ? (lower ? "p" : "P") : (lower ? "a" : "A");
      }
      i += marker;
      afterHour = false;
      continue;
    }
    switch (lc) {
      case 'd':
        if (run >= 4) out += kLongDays[wday];
        else if (run == 3) out += kShortDays[wday];
        else out += Pad(t.day, static_cast<int>(run));
        afterHour = false;
        break;
      case 'm':
        if (afterHour && run <= 2) out += Pad(t.minute, static_cast<int>(run));
        else if (run >= 4) out += kLongMonths[month];
        else if (run == 3) out += kShortMonths[month];
        else out += Pad(t.month, static_cast<int>(run));
        afterHour = false;
        break;
      case 'y':
        out += run <= 2 ? Pad(t.year % 100, 2) : Pad(t.year, 4);
        afterHour = false;
        break;
      case 'h': {
        int h = t.hour;
        if (twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Pad(h, run >= 2 ? 2 : 1);
        afterHour = true;
        break;
      }
      case 'n':
        out += Pad(t.minute, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 's':
        out += Pad(t.second, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'z':
        out += Pad(t.millisecond, run >= 3 ? 3 : 1);
        afterHour = false;
        break;
      default:
        out.append(run, c);  // separators keep afterHour
        break;
    }
    i += run;
  }
  return out;
}

std::string FormatFloat(std::string_view pattern, double value) {
  const size_t first = pattern.find_first_of("0#.,");
  if (first == std::string_view::npos) return std::string(pattern);
  size_t last = first;
  while (last < pattern.size() && std::string_view("0#.,").find(pattern[last]) != std::string_view::npos) ++last;
  const std::string_view prefix = pattern.substr(0, first);
  const std::string_view number = pattern.substr(first, last - first);
  const std::string_view suffix = pattern.substr(last);

  const size_t dot = number.find('.');
  const std::string_view intPart = number.substr(0, dot);
  const std::string_view fracPart = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
  int minInt = 0;
  for (char c : intPart) minInt += c == '0';
  const bool group = intPart.find(',') != std::string_view::npos;
  int minFrac = 0, maxFrac = 0;
  for (char c : fracPart) {
    if (c == '0') minFrac = ++maxFrac;
    else if (c == '#') ++maxFrac;
  }
  if (!std::isfinite(value)) return std::string(prefix) + (std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF") + std::string(suffix);

  const double scale = std::pow(10.0, maxFrac);
  double rounded = std::round(std::fabs(value) * scale) / scale;
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, maxFrac);
  std::string digits(buf, res.ptr);
  std::string ip = digits.substr(0, digits.find('.'));
  std::string fp = digits.find('.') == std::string::npos ? "" : digits.substr(digits.find('.') + 1);
  while (static_cast<int>(fp.size()) > minFrac && fp.back() == '0') fp.pop_back();
  if (ip == "0" && minInt == 0) ip.clear();
  while (static_cast<int>(ip.size()) < minInt) ip.insert(0, "0");
  if (group)
    for (int at = static_cast<int>(ip.size()) - 3; at > 0; at -= 3) ip.insert(at, ",");
  std::string out = ip;
  if (!fp.empty()) out += "." + fp;
  const bool zero = rounded == 0.0;
  return std::string(prefix) + (value < 0 && !zero ? "-" : "") + out + std::string(suffix);
}

}  // namespace plat::qt
