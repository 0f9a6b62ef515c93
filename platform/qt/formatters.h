// Display formatting of dates, times and numbers for the forms, with fixed English names and
// "AM"/"PM" texts, independent of Qt's and the C library's locale. Any thread.
//
// FormatDateTime pattern letters (case-insensitive except the AM/PM markers):
//   d dd ddd dddd    day, two digits, short and long weekday name
//   m mm mmm mmmm    month, two digits, short and long name; right after an h or hh (with only
//                    separators between) m and mm are minutes
//   yy yyyy          year
//   h hh             hour, 12-hour when the pattern holds an AM/PM marker, else 24-hour
//   n nn  s ss       minutes, seconds;  z zzz  milliseconds
//   AM/PM am/pm A/P a/p   the marker in the case written
//   "text" 'text'    literal text; any other character is copied
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::qt {

struct DateTime {
  int year = 1970, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int weekday = 4;  // 0 Sunday .. 6 Saturday
};

// The local date and time of wall-clock milliseconds since 1970 (as the time zone says).
DateTime LocalDateTime(int64_t wallMs);

std::string FormatDateTime(std::string_view pattern, const DateTime& t);

// Number patterns: optional literal prefix and suffix; '0' a digit always written, '#' a digit
// written when significant; '.' the decimal point ('.' always); ',' anywhere in the integer part
// groups thousands with ','. Rounds half away from zero. "0.0" of 2.25 gives "2.3".
std::string FormatFloat(std::string_view pattern, double value);

}  // namespace plat::qt
