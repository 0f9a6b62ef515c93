#include "services/response_stats.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(ResponseStats, TextsFromKnownStatistics) {
  HV::ConvStats s;
  s.conversations = 1234;
  s.succeeded = 1200;
  s.resent = 40;
  s.resentSucceeded = 6;
  s.lastMs = 49;
  s.meanMs = 62.5;  // halves away from zero
  s.maxMs = 3100;
  s.maxSucceededMs = 310;
  const int hist[6] = {1000, 150, 40, 10, 0, 34};
  for (int i = 0; i < 6; ++i) s.histogram[i] = hist[i];
  const HV::ResponseStatTexts t = HV::FormatResponseStats(s);
  EXPECT_EQ(t.all, "1234");
  EXPECT_EQ(t.failed, "34") << "conversations less those that got a reply";
  EXPECT_EQ(t.resent, "40");
  EXPECT_EQ(t.resentSucceeded, "6");
  EXPECT_EQ(t.last, "49");
  EXPECT_EQ(t.average, "63");
  EXPECT_EQ(t.maximum, "3100");
  EXPECT_EQ(t.maxSucceeded, "310");
  const std::array<std::string, 6> expected = {"1000", "150", "40", "10", "0", "34"};
  EXPECT_EQ(t.histogram, expected);
}

TEST(ResponseStats, AverageInWholeMilliseconds) {
  struct Case {
    double mean;
    const char* text;
  };
  for (const Case c : {Case{0.0, "0"}, Case{0.49, "0"}, Case{0.5, "1"}, Case{17.4999, "17"},
                       Case{1e300 * 1e300, "0"}}) {
    HV::ConvStats s;
    s.meanMs = c.mean;
    EXPECT_EQ(HV::FormatResponseStats(s).average, c.text) << c.mean;
  }
}

TEST(ResponseStats, ClearedStatisticsReadZeroEverywhere) {
  const HV::ResponseStatTexts t = HV::FormatResponseStats(HV::ConvStats{});
  for (const std::string* v : {&t.all, &t.failed, &t.resent, &t.resentSucceeded, &t.last,
                               &t.average, &t.maximum, &t.maxSucceeded})
    EXPECT_EQ(*v, "0");
  for (const std::string& h : t.histogram) EXPECT_EQ(h, "0");
}

}  // namespace
