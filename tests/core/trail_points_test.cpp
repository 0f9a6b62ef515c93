// Trails in memory: counts and point times with and without guard points, speeds, the due-point
// schedule and its used-point guard, the controller-tick conversions, and the slew-to helper's
// choice of start point over a fake clock and a fake axis mover.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/motion_tasks.h"
#include "core/trail_points.h"
#include "core/trail_tracker.h"

namespace {

using HV::CTrailPoints;
using HV::Nullable;
using HV::TrailPoint;

CTrailPoints Trail(bool guard, uint32_t intervalUs, int64_t startMs, size_t n) {
  CTrailPoints t;
  t.guardPoints = guard;
  t.intervalUs = intervalUs;
  t.startMs = startMs;
  for (size_t k = 0; k < n; ++k)
    t.points.push_back({0.1 * static_cast<double>(k), -0.1 * static_cast<double>(k)});
  return t;
}

TEST(TrailPointsTest, CountLeavesOutGuardPointsAndIsZeroBelowThree) {
  struct Case {
    bool guard;
    size_t stored;
    uint32_t count;
  };
  const Case cases[] = {{true, 0, 0}, {true, 2, 0}, {true, 3, 0}, {true, 5, 2},
                        {false, 0, 0}, {false, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + (c.guard ? " guarded" : ""));
    EXPECT_EQ(Trail(c.guard, 1000, 0, c.stored).Count(), c.count);
  }
}

TEST(TrailPointsTest, PointTimesTruncateTheFirstPointThenEachPoint) {
  struct Case {
    bool guard;
    uint32_t intervalUs;
    int64_t startMs;
    int index;
    int64_t time;
  };
  const Case cases[] = {
      {false, 1500, 1000, 0, 1000}, {false, 1500, 1000, 1, 1001}, {false, 1500, 1000, 3, 1004},
      // The guard point before the first public point moves it one interval on: 1001.5 -> 1001,
      // and point 3 is 1001 + 4.5, not 1000 + 6.
      {true, 1500, 1000, 0, 1001}, {true, 1500, 1000, 3, 1005},
      {true, 250000, 1767225600000, 2, 1767225600750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const CTrailPoints t = Trail(c.guard, c.intervalUs, c.startMs, 8);
    EXPECT_EQ(t.PointTime(c.index), c.time);
    EXPECT_EQ(t.PointTime(0), t.FirstPointTime());
  }
}

TEST(TrailPointsTest, PointSkipsTheLeadingGuardPoint) {
  EXPECT_EQ(Trail(true, 1000, 0, 6).Point(0), (TrailPoint{0.1, -0.1}));
  EXPECT_EQ(Trail(false, 1000, 0, 6).Point(0), (TrailPoint{0.0, 0.0}));
}

TEST(TrailPointsTest, SpeedIsTheFourPointDerivativeAndNeedsGuardPoints) {
  // Axis 0 moves linearly, axis 1 along k^2: the one-sided difference is exact for both.
  CTrailPoints t;
  t.guardPoints = true;
  t.intervalUs = 100000;  // 0.1 s
  for (int k = 0; k < 7; ++k) t.points.push_back({0.01 * k, 0.001 * k * k});
  for (unsigned i = 0; i < t.Count(); ++i) {
    SCOPED_TRACE(i);
    const TrailPoint v = t.Speed(i);
    EXPECT_NEAR(v.axis0, 0.1, 1e-12);
    // d(k^2)/dk = 2k at stored point i + 1, per 0.1 s.
    EXPECT_NEAR(v.axis1, 0.001 * 2 * (i + 1) / 0.1, 1e-12);
  }
  t.guardPoints = false;
  try {
    t.Speed(0);
    FAIL() << "no exception";
  } catch (const HV::Exception& e) {
    EXPECT_EQ(e.Message(), "No speed");
  }
}

TEST(TrailPointScheduleTest, DuePointNeverGoesBelowTheNextIndexAndEndsAfterTheLastInterval) {
  struct Case {
    uint32_t nextIndex;
    int64_t now;
    bool due;
    uint32_t index;
    int64_t time;
  };
  // Points every 500 ms from 10000, ten of them.
  const Case cases[] = {
      {2, 9000, true, 2, 11000},   // before the first point: the next index
      {2, 10999, true, 2, 11000},  // inside interval 1, below the next index
      {2, 12600, true, 5, 12500},  // inside interval 5
      {2, 14999, true, 9, 14500},  // the last interval
      {2, 15000, false, 0, 0},     // past it
      {10, 0, false, 0, 0},        // every point used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    const HV::TrailPointSchedule s{10000, 500000, 10, c.nextIndex};
    const Nullable<HV::DueTrailPoint> d = s.DuePoint(c.now);
    ASSERT_EQ(d.HasValue(), c.due);
    if (!c.due) continue;
    EXPECT_EQ(d.Value().index, c.index);
    EXPECT_EQ(d.Value().timeMs, c.time);
  }
}

TEST(TrailPointScheduleTest, MarkUsedTakesTheDuePointAndRefusesAnEarlierOne) {
  HV::TrailPointSchedule s{10000, 500000, 10, 0};
  const auto d = s.DuePoint(12600);
  ASSERT_TRUE(d.HasValue());
  EXPECT_NO_THROW(s.MarkUsed(d.Value().index));
  EXPECT_EQ(s.DuePoint(12600).Value().index, 6u);
  try {
    s.MarkUsed(5);
    FAIL() << "no exception";
  } catch (const HV::Exception& e) {
    EXPECT_EQ(e.Message(), "Used point already recorded");
  }
}

TEST(TrailTickTest, SnapKeepsLowBitsOutOfTheForbiddenWindow) {
  using T = HV::CHalvorn_ITrailPointsTracker;
  struct Case {
    int64_t ms;  // at 1000 ticks per second: ticks = ms
    int64_t sent;
  };
  const Case cases[] = {
      {0xD900, 0xD900}, {55553, 0xD900}, {60543, 0xD900}, {60544, 0x10000},
      {0x1FFFF, 0x20000}, {0x2D8FF, 0x2D8FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(T::SnapTicks(T::MsToTicks(c.ms, 1000)), c.sent);
  }
  // Host ms of today at 1 MHz: exact, no rounding on the way.
  EXPECT_EQ(T::MsToTicks(1767225600040, 1000000), 1767225600040000);
  // Back to ms at 2000 ticks per second: halves away from zero.
  EXPECT_EQ(T::TicksToMs(3, 2000), 2);
  EXPECT_EQ(T::TicksToMs(-3, 2000), -2);
  EXPECT_EQ(T::TicksToMs(1767225600040000, 1000000), 1767225600040);
}

// ---- slew-to helper ----

class FakeClock final : public HV::IClock {
 public:
  int64_t now = 0;
  int64_t GetMs() override { return now; }
};

class FakeMover final : public HV::IAxisControllerHelper {
 public:
  explicit FakeMover(FakeClock* clock) : clock_(clock) {}
  std::vector<TrailPoint> targets;
  std::vector<int64_t> durations;  // per move; the last repeats
  HV::ResultCode result = 0;
  HV::ResultCode MoveTo(const double t[2], const HV::CancelCallback&) override {
    targets.push_back({t[0], t[1]});
    if (!durations.empty()) {
      const size_t k = std::min(targets.size(), durations.size()) - 1;
      clock_->now += durations[k];
    }
    return result;
  }
  HV::ResultCode WaitAxisStop(int, const HV::CancelCallback&) override { return 0; }

 private:
  FakeClock* clock_;
};

TEST(TrailSlewToTest, ChoosesThePointDueFiveSecondsAheadWithTheLeadToSpare) {
  constexpr int64_t T = 1'767'225'600'000;
  struct Case {
    const char* name;
    int64_t now;
    std::vector<int64_t> moveMs;
    HV::ResultCode moveResult;
    HV::ResultCode result;
    Nullable<uint32_t> start;   // expected; 99 when untouched
    std::vector<uint32_t> moves;  // indices the axes went to
  };
  const std::vector<Case> cases = {
      {"trail ahead: its first point", T - 10000, {100}, 0, 0, 0u, {0}},
      {"trail started: the point due in five seconds", T + 7300, {100}, 0, 0, 12u, {12}},
      {"a slow move: moves again to a later point", T, {2500, 100}, 0, 0, 7u, {5, 7}},
      {"last point less than five seconds ahead: nothing", T + 15500, {100}, 0, 0, {}, {}},
      {"failed move: its code, start untouched", T, {100}, 100, 100, 99u, {5}},
      {"cancelled move", T, {100}, HV::kResultCancelled, HV::kResultCancelled, 99u, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    clock.now = c.now;
    FakeMover mover(&clock);
    mover.durations = c.moveMs;
    mover.result = c.moveResult;
    HV::CTrailPointsSlewToHelper helper(&clock, &mover);
    const CTrailPoints trail = Trail(false, 1000000, T, 20);
    Nullable<uint32_t> start = 99u;
    EXPECT_EQ(helper.SlewTo(trail, HV::kTrailSlewLeadMs, {}, &start), c.result);
    EXPECT_EQ(start, c.start);
    std::vector<TrailPoint> expected;
    for (uint32_t i : c.moves) expected.push_back(trail.Point(i));
    EXPECT_EQ(mover.targets, expected);
  }
}

}  // namespace
