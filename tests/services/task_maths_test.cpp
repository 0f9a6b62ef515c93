// Task progress, effective frame period, astro time-lapse period and the speed limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/clock.h"
#include "platform/std/test_time_source.h"
#include "services/task_params.h"

namespace {

TaskParams Dithered(double framePeriod, double exposure, double ditherRange, double speed) {
  TaskParams t;
  t.dithering = true;
  t.framePeriod = framePeriod;
  t.exposure = exposure;
  t.ditherRange = ditherRange;
  t.speed = speed;
  return t;
}

TEST(EffectiveFramePeriod, ShortGapsAndLongMovesLengthenTheFrame) {
  struct Case {
    TaskParams task;
    double expected;
  } cases[] = {
      {Dithered(32, 30, 2, 1), 35},      // gap 2 becomes 5; move 2 s
      {Dithered(32, 30, 20, 1), 38.75},  // move 20 s adds a quarter of its excess
      {Dithered(60, 30, 2, 1), 60},      // enough gap: the nominal period
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(EffectiveFramePeriod(c.task), c.expected);

  TaskParams off = Dithered(12, 99, 1e9, 0);
  off.dithering = false;
  EXPECT_EQ(EffectiveFramePeriod(off), 12);
  // A range at speed 0 never ends; no range at speed 0 is not a number and is ignored.
  EXPECT_EQ(EffectiveFramePeriod(Dithered(32, 30, 1, 0)), std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(EffectiveFramePeriod(Dithered(32, 30, 0, 0)), 35);
}

TEST(TaskMaths, AstroTimelapsePeriodAndMaxSpeed) {
  EXPECT_DOUBLE_EQ(AstroTimelapsePeriod(30, 0), 33.99325318696046);
  EXPECT_NEAR(AstroTimelapsePeriod(30, 7.292115845221407e-05) - AstroTimelapsePeriod(30, 0),
              30.0 / 51, 1e-12);
  EXPECT_NEAR(GetMaxSpeed() * 180 / std::numbers::pi * 3600, 750, 1e-9);
}

class TaskProgressTest : public ::testing::Test {
 protected:
  uint32_t Now() { return static_cast<uint32_t>(HV::GetTickMs()); }
  TaskParams Record(double period, int32_t count, uint32_t start) {
    TaskParams t;
    t.mode = TaskMode::Astrophotography;
    t.effectivePeriod = period;
    t.photoCount = count;
    t.startTimeMs = start;
    return t;
  }
  plat::ScopedTestTime time_{false};
};

TEST_F(TaskProgressTest, FromTheRecordsStartTime) {
  TaskProgress p;
  ComputeTaskProgress(p, Record(10, 20, Now() - 90500), nullptr);
  EXPECT_DOUBLE_EQ(p.elapsed, 90.5);
  EXPECT_EQ(p.photosDone, 9);
  EXPECT_DOUBLE_EQ(p.fractionTotal, 0.4525);
  EXPECT_NEAR(p.fractionFrame, 0.05, 1e-12);
  EXPECT_FALSE(p.finished);
  EXPECT_FALSE(p.countReached);
  EXPECT_FALSE(p.fromStatus);
  EXPECT_EQ(p.deviceCount, -1);

  ComputeTaskProgress(p, Record(10, 20, Now() - 250000), nullptr);
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(p.elapsed, 200);
  EXPECT_EQ(p.photosDone, 20);
  EXPECT_EQ(p.fractionTotal, 1);
  EXPECT_EQ(p.fractionFrame, 0);

  ComputeTaskProgress(p, Record(10, 0, Now() - 1'000'000'000), nullptr);
  EXPECT_TRUE(p.unlimited);
  EXPECT_FALSE(p.finished);
  EXPECT_EQ(p.fractionTotal, 0);
}

TEST_F(TaskProgressTest, FromTheDevicesStatus) {
  TaskProgress p;
  DeviceStatus s{1, 0, 0, 20, Now() - 1000};
  ComputeTaskProgress(p, Record(10, 20, 0), &s);
  EXPECT_TRUE(p.countReached);
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(p.elapsed, 200);
  EXPECT_EQ(p.deviceCount, 20);
  EXPECT_TRUE(p.fromStatus);

  s.shotsTaken = 12;
  ComputeTaskProgress(p, Record(10, 20, 0), &s);
  EXPECT_EQ(p.startMs, s.readTimeMs - 120000);
  EXPECT_FALSE(p.countReached);
  EXPECT_DOUBLE_EQ(p.elapsed, 121);

  // Idle: the start lies one period after the reading, and a fresh reading shows nothing done.
  DeviceStatus idle{0, 0, 0, 7, Now()};
  ComputeTaskProgress(p, Record(10, 20, 0), &idle);
  EXPECT_EQ(p.deviceCount, -1);
  EXPECT_EQ(p.startMs, idle.readTimeMs + 10000);
  EXPECT_EQ(p.elapsed, 0);
}

TEST_F(TaskProgressTest, ElapsedTimeCrossesTheCountersWrap) {
  // Started 2^32 - 296 ms on the counter; the counter has since wrapped to 60000 + 295.
  const uint32_t start = 0xFFFFFED8u;
  const int64_t wall = HV::GetTickMs();
  time_->StepWall((((wall >> 32) + 1) << 32 | 60000) - wall);
  ASSERT_EQ(Now(), 60000u);
  TaskProgress p;
  ComputeTaskProgress(p, Record(10, 20, start), nullptr);
  EXPECT_NEAR(p.elapsed, 60.296, 1e-9);
  EXPECT_EQ(p.photosDone, 6);
  EXPECT_FALSE(p.finished);
}

TEST_F(TaskProgressTest, AStartAheadOfTheClockGivesNothingElapsed) {
  TaskProgress p;
  for (uint32_t ahead : {1u, 5000u, 0x7FFFFFFFu}) {
    ComputeTaskProgress(p, Record(10, 20, Now() + ahead), nullptr);
    EXPECT_EQ(p.elapsed, 0) << ahead;
    EXPECT_EQ(p.photosDone, 0) << ahead;
    EXPECT_FALSE(p.finished) << ahead;
  }
}

TEST_F(TaskProgressTest, APeriodWithoutValueGivesNoFramesAndZeroFractions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double period : {0.0, inf, -inf, nan, 1e-300}) {
    for (int32_t limit : {0, 20}) {
      TaskProgress p;
      ComputeTaskProgress(p, Record(period, limit, Now() - 90500), nullptr);
      EXPECT_GE(p.photosDone, 0) << period << " " << limit;
      EXPECT_TRUE(std::isfinite(p.fractionTotal)) << period << " " << limit;
      EXPECT_TRUE(std::isfinite(p.fractionFrame)) << period << " " << limit;
      if (period == 0 || !std::isfinite(period)) {
        EXPECT_EQ(p.photosDone, 0);
        EXPECT_EQ(p.fractionTotal, 0);
        EXPECT_EQ(p.fractionFrame, 0);
      }
      DeviceStatus s{1, 0, 0, 3, Now()};
      ComputeTaskProgress(p, Record(period, limit, 0), &s);  // no undefined start either
      EXPECT_TRUE(std::isfinite(p.fractionFrame));
    }
  }
}

TEST(TaskModes, OnlyZeroToFourAreKnown) {
  for (int32_t m : {0, 1, 2, 3, 4}) EXPECT_TRUE(IsKnownTaskMode(m));
  for (int32_t m : {-1, 5, 256, std::numeric_limits<int32_t>::min()}) EXPECT_FALSE(IsKnownTaskMode(m));
}

}  // namespace
