// Alt-azimuth tracking over a scripted axis protocol on the test clock: the start (both axes
// stopped and waited for), the speeds of the first update, the 5 s cadence whatever an update
// costs or the wall clock does, the 500 ms retry, the re-recording after a move of more than 3
// degrees, and the mount's tracking queries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/az_mount.h"
#include "motion_tasks_fakes.h"
#include "platform/std/test_time_source.h"
#include "wait_until.h"

namespace {

using HV::Nullable;
using motion_test::Call;
using motion_test::FakeAzMount;

using core_test::WaitUntil;

// The calls grouped by update: each group ends with the speed of axis 1.
std::vector<std::vector<Call>> Updates(const std::vector<Call>& calls) {
  std::vector<std::vector<Call>> groups(1);
  for (const Call& c : calls) {
    groups.back().push_back(c);
    if (c.op == "v" && c.axis == 1) groups.emplace_back();
  }
  groups.pop_back();
  return groups;
}

std::string Ops(const std::vector<Call>& calls, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && i < calls.size(); ++i)
    s += calls[i].op + std::to_string(calls[i].axis) + " ";
  return s;
}

struct TrackingFixture : ::testing::Test {
  motion_test::ScopedSite site;
  plat::ScopedTestTime time;
  FakeAzMount m;
  TrackingFixture() {
    m.proto.SetPosition(0, 2.0);  // azimuth
    m.proto.SetPosition(1, 0.7);  // altitude
  }
  std::vector<std::vector<Call>> RunUpdates(size_t n) {
    EXPECT_TRUE(WaitUntil([&] { return Updates(m.proto.Calls()).size() >= n; }));
    m.StopMotionTasks();
    return Updates(m.proto.Calls());
  }
  // The model's tracking speeds where the mount points.
  HV::AnglePair BaseSpeeds(double az, double alt) {
    const double axis[2] = {az, alt};
    double sky[2];
    m.aligner->AxisToSky(axis, sky, true);
    return m.aligner->GetAxisRates(sky, HV::kSiderealRate);
  }
};

TEST_F(TrackingFixture, StartStopsBothAxesWaitsForThemThenSetsTheModelSpeeds) {
  // A clock that stands still: the task sits in its wait after the first update, so the stop
  // below lands there (cancelled while waiting after a good update).
  plat::TestTimeSource standing(false);
  plat::SetTimeSource(&standing);
  m.proto.Queue("K", 0, {HV::kResultNoReply0});  // the stop is repeated at once until accepted
  m.proto.SetStatusWord(1, HV::kAxisSlewRunning);
  std::thread stopper([&] {
    ASSERT_TRUE(WaitUntil([&] { return m.proto.Count("f") >= 3; }));
    m.proto.SetStatusWord(1, HV::kAxisStopped);
  });
  m.StartTracking();
  EXPECT_EQ(m.GetTrackingState(), Nullable<int>(HV::RATE_SIDEREAL));
  const auto updates = RunUpdates(1);
  stopper.join();
  plat::SetTimeSource(&*time);
  const auto& first = updates[0];
  // K0 refused, K0, K1, then status reads that skip axis 0 once it is stopped.
  EXPECT_EQ(Ops(first, 5), "K0 K0 K1 f0 f1 ");
  size_t i = 5;
  while (first[i].op == "f") {
    EXPECT_EQ(first[i].axis, 1);
    ++i;
  }
  // Record the target (j0 j1), compute (j0 j1), set both speeds.
  EXPECT_EQ(Ops(std::vector<Call>(first.begin() + i, first.end()), 6), "j0 j1 j0 j1 v0 v1 ");
  const HV::AnglePair b = BaseSpeeds(2.0, 0.7);
  const double s0 = first[first.size() - 2].value, s1 = first.back().value;
  // No time has passed since the target was recorded: the correction only answers the sky
  // maths' round trip (refraction there and back, under 2 arcseconds: 0.03/s x 1e-5 rad).
  EXPECT_NEAR(s0, b.first, 3e-7) << "azimuth speed";
  EXPECT_NEAR(s1, b.second, 3e-7) << "altitude speed";
  EXPECT_GT(std::fabs(b.first), 1e-6);
  EXPECT_GT(std::fabs(b.second), 1e-6);
  // Stopped while waiting after a good update: ended with 0, both axes recorded tracking.
  EXPECT_EQ(m.taskManager.GetCombinedStatus(), Nullable<long>(HV::kMotionTracking));
}

TEST_F(TrackingFixture, UpdatesStartEvery5SecondsHoweverLongOneTakesOrTheWallClockSteps) {
  int reads = 0;
  m.proto.onReadPosition = [&](int) {
    ++reads;
    if (reads <= 2) return;  // the target is recorded at once
    (*time).Advance(600);    // each update reads twice: 1.2 s per update
    if (reads == 8) (*time).StepWall(-3'600'000);  // the system time is set back an hour
  };
  m.StartTracking();
  const auto updates = RunUpdates(5);
  std::vector<int64_t> starts;
  for (const auto& u : updates)
    for (const Call& c : u)
      if (c.op == "j") {
        starts.push_back(c.monoMs);
        break;
      }
  // The first group also holds the start and the recording; its update starts with the third
  // position read.
  int64_t firstUpdate = 0;
  int seen = 0;
  for (const Call& c : updates[0])
    if (c.op == "j" && ++seen == 3) firstUpdate = c.monoMs;
  starts[0] = firstUpdate;
  for (size_t k = 1; k < starts.size(); ++k)
    EXPECT_EQ(starts[k] - starts[k - 1], 5000) << "between update " << k - 1 << " and " << k;
}

TEST_F(TrackingFixture, FailedUpdateIsRetriedAfter500MsWithTheRetryStateRaised) {
  std::vector<HV::MotionTaskRetryState> retry;
  std::mutex rm;
  m.taskManager.RetryStateChanged.AddListener([&](HV::MotionTaskRetryState s) {
    std::lock_guard<std::mutex> l(rm);
    retry.push_back(s);
  });
  // Record (j0 j1) succeeds; the first update's read of axis 1 gets no reply.
  m.proto.Queue("j", 1, {0, HV::kResultNoReply1});
  m.StartTracking();
  const auto updates = RunUpdates(2);
  std::vector<Call> reads;
  for (const Call& c : m.proto.Calls())
    if (c.op == "j" && c.axis == 0) reads.push_back(c);
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[2].monoMs - reads[1].monoMs, 500);
  std::lock_guard<std::mutex> l(rm);
  ASSERT_GE(retry.size(), 2u);
  EXPECT_EQ(retry[0].axis[0], Nullable<bool>(true));
  EXPECT_EQ(retry[0].axis[1], Nullable<bool>(true));
  EXPECT_EQ(retry[1], HV::MotionTaskRetryState{});  // lowered by the next good update
}

TEST_F(TrackingFixture, MoveOfMoreThan3DegreesRecordsTheTargetAgainInsteadOfDrivingBack) {
  struct Case {
    const char* name;
    double moveDeg;
    size_t reads;  // position reads of the update after the move
  };
  const Case cases[] = {{"5 degrees", 5.0, 6}, {"2 degrees", 2.0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAzMount mount;
    mount.proto.SetPosition(0, 2.0);
    mount.proto.SetPosition(1, 0.7);
    const double moved = 2.0 + c.moveDeg * M_PI / 180.0;
    int reads = 0;
    mount.proto.onReadPosition = [&](int axis) {
      // After the first update (record 2 + compute 2 reads) the mount has been turned.
      if (axis == 0 && ++reads == 3) mount.proto.SetPosition(0, moved);
    };
    mount.StartTracking();
    ASSERT_TRUE(WaitUntil([&] { return Updates(mount.proto.Calls()).size() >= 2; }));
    mount.StopMotionTasks();
    const auto second = Updates(mount.proto.Calls())[1];
    size_t n = 0;
    for (const Call& call : second) n += call.op == "j";
    EXPECT_EQ(n, c.reads);
    // Re-recorded: the model speeds where the mount now points; otherwise those of the old target.
    const double axis[2] = {c.reads == 6 ? moved : 2.0, 0.7};
    double sky[2];
    mount.aligner->AxisToSky(axis, sky, true);
    const HV::AnglePair b = mount.aligner->GetAxisRates(sky, HV::kSiderealRate);
    const double s0 = second[second.size() - 2].value;
    if (c.reads == 6)
      EXPECT_NEAR(s0, b.first, 3e-7) << "tracks from the new place";
    else
      // (b is taken where the target stood at recording; 5 s of sky motion move it slightly.)
      EXPECT_NEAR(std::fabs(s0 - b.first), 0.05 * std::fabs(b.first), 0.001 * std::fabs(b.first))
          << "drives back with the correction at its 5 per cent limit";
  }
}

TEST_F(TrackingFixture, RateFollowsTheMountsRateKind) {
  struct Case {
    int kind;
    double rate;
  };
  const Case cases[] = {{HV::RATE_SIDEREAL, 7.292115845221407e-05},
                        {HV::RATE_LUNAR, 7.023457754504344e-05},
                        {HV::RATE_SOLAR, 7.27220521664304e-05},
                        {3, 0.0},
                        {-1, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    m.trackingRateKind = c.kind;
    m.StartTracking();
    double rate = -1;
    m.taskManager.VisitAxisTask(1, [&](HV::CAxisMotionTask* t, Nullable<long>) {
      if (auto* tr = dynamic_cast<HV::CTask_AZTracking*>(t)) rate = tr->Rate();
    });
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(m.GetTrackingState(), Nullable<int>(c.kind));
  }
  m.StopMotionTasks();
}

TEST(AzMount, TrackingQueriesFollowWhatDrivesTheOtherAxis) {
  plat::ScopedTestTime time;
  FakeAzMount m;
  // Nothing known about axis 1: tracking may resume.
  EXPECT_TRUE(m.ShouldTrackWhenAxisStopsSlewing(0));
  m.taskManager.MarkAxisStopped(1);
  EXPECT_TRUE(m.ShouldTrackWhenAxisStopsSlewing(0));
  // A manual slew runs on axis 1 (the device never accepts, so it keeps running).
  m.proto.Queue("v", 1, std::vector<int>(100000, HV::kResultNoReply1));
  m.SlewAxis(1, 48 * HV::kSiderealRate);
  EXPECT_FALSE(m.ShouldTrackWhenAxisStopsSlewing(0));
  EXPECT_TRUE(m.ShouldTrackWhenAxisStopsSlewing(1));  // axis 0 has no status
  EXPECT_FALSE(m.GetTrackingState().HasValue());
  // With track-when-stopped on, releasing axis 1 restarts tracking only when axis 0 allows it.
  m.trackWhenStopped = true;
  m.SlewAxis(0, 48 * HV::kSiderealRate);  // axis 0 now slews by hand too
  m.StopAxis(1);                          // axis 0 slewing: a plain stop
  EXPECT_FALSE(m.GetTrackingState().HasValue());
  m.taskManager.StopAll();
  m.StopAxis(0);  // axis 1 stopped (its stop task ended with 0) or empty: tracking
  EXPECT_EQ(m.GetTrackingState(), Nullable<int>(HV::RATE_SIDEREAL));
  m.SetTrackWhenStopped(false);  // stops tracking with a stop task per axis
  EXPECT_FALSE(m.GetTrackingState().HasValue());
}

}  // namespace
