// Date, time and number texts: fixed English names and AM/PM markers, whatever the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/qt/formatters.h"

namespace {

using plat::qt::DateTime;
using plat::qt::FormatDateTime;
using plat::qt::FormatFloat;

TEST(FormatDateTime, PatternsOfTheForms) {
  // Tuesday 2025-12-09 23:05:07.042, and the same date at 00:30:00 and 12:00:09.
  const DateTime late{2025, 12, 9, 23, 5, 7, 42, 2};
  const DateTime night{2025, 12, 9, 0, 30, 0, 0, 2};
  const DateTime noon{2025, 12, 9, 12, 0, 9, 0, 2};
  struct Case {
    const char* pattern;
    DateTime t;
    const char* expected;
  } cases[] = {
      {"h:nn:ss AM/PM", late, "11:05:07 PM"},
      {"h:nn:ss AM/PM", night, "12:30:00 AM"},
      {"h:nn:ss AM/PM", noon, "12:00:09 PM"},
      {"hh:nn AM/PM", night, "12:30 AM"},
      {"ddd hh:nn AM/PM", late, "Tue 11:05 PM"},
      {"hh:nn:ss", late, "23:05:07"},
      {"h:nn am/pm", late, "11:05 pm"},
      {"h a/p", noon, "12 p"},
      {"yyyy-mm-dd", late, "2025-12-09"},
      {"d/m/yy", late, "9/12/25"},
      {"dddd, mmmm d", late, "Tuesday, December 9"},
      {"mmm", late, "Dec"},
      {"hh:mm", late, "23:05"},  // m right after an hour is minutes
      {"hh:nn:ss.zzz", late, "23:05:07.042"},
      {"\"at\" h 'o''clock'", noon, "at 12 oclock"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, c.t), c.expected) << c.pattern;
}

TEST(FormatDateTime, MarkersStayEnglishUnderAnotherLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing; the text must not depend on it
  EXPECT_EQ(FormatDateTime("ddd h:nn AM/PM", DateTime{2025, 12, 7, 13, 1, 0, 0, 0}), "Sun 1:01 PM");
  EXPECT_EQ(FormatFloat("0.00", 1234.5), "1234.50");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FormatDateTime, LocalDateTimeOfWallMilliseconds) {
  // The tests read the clock as UTC. 1765000000123 ms is 2025-12-06 05:46:40.123, a Saturday.
  const DateTime t = plat::qt::LocalDateTime(1'765'000'000'123);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz ddd", t), "2025-12-06 05:46:40.123 Sat");
}

TEST(FormatFloat, Patterns) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  } cases[] = {
      {"0.0", 2.25, "2.3"},  // half away from zero
      {"0.0", -2.25, "-2.3"},
      {"0.0", -0.04, "0.0"},  // no sign on a rounded zero
      {"0", 7.5, "8"},
      {"0.00", 3, "3.00"},
      {"0.##", 3.1, "3.1"},
      {"0.##", 3, "3"},
      {"#,##0", 1234567.4, "1,234,567"},
      {"#,##0.0", 999.96, "1,000.0"},
      {"0.0 V", 12.34, "12.3 V"},
      {"00", 5, "05"},
      {"#.#", 0.5, ".5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected) << c.pattern << " " << c.value;
}

}  // namespace
