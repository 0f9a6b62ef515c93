// Slew and stop tasks, backlash take-up and the axis controller helper over a scripted axis
// protocol: the speed a manual slew sends, the stop threshold and the hand-over to tracking, the
// retries of both tasks with the retry state, the backlash times. Time is virtual.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/motion_tasks.h"
#include "motion_tasks_fakes.h"
#include "platform/std/test_time_source.h"
#include "wait_until.h"

namespace {

using HV::Nullable;
using motion_test::Call;
using motion_test::FakeAzMount;

constexpr double kSid = HV::kSiderealRate;

using core_test::WaitUntil;

// Waits until no task drives the axis any more.
bool WaitIdle(FakeAzMount& m, int axis) {
  return WaitUntil([&] {
    bool idle = false;
    m.taskManager.VisitAxisTask(axis, [&](HV::CAxisMotionTask* t, Nullable<long>) { idle = !t; });
    return idle;
  });
}

std::vector<Call> Only(const std::vector<Call>& calls, const std::string& op) {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.op == op) out.push_back(c);
  return out;
}

// A slew on axis 0 adds to the running speed; up to 1.1 x sidereal it never reverses the axis.
TEST(SlewTask, SpeedSentIsTheRunningSpeedPlusTheRequest) {
  plat::ScopedTestTime time;
  struct Case {
    const char* name;
    int axis;
    Nullable<double> running;  // multiples of sidereal
    double request;
    double sent;
  };
  const Case cases[] = {
      {"+0.5 on +1", 0, 1.0, 0.5, 1.5},
      {"-0.5 on +1", 0, 1.0, -0.5, 0.5},
      {"-1 on +0.5 halts", 0, 0.5, -1.0, 0.0},
      {"-1.5 on +0.5 reverses (above the small-correction limit)", 0, 0.5, -1.5, -1.0},
      {"-1 from rest", 0, {}, -1.0, -1.0},
      {"+48 on axis 1 from a stop", 1, 0.0, 48.0, 48.0},
      {"-0.5 on +0.5 on axis 1", 1, 0.5, -0.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAzMount m;
    if (c.running.HasValue()) m.SetLastSpeed(c.axis, c.running.Value() * kSid);
    m.SlewAxis(c.axis, c.request * kSid);
    ASSERT_TRUE(WaitIdle(m, c.axis));
    const auto speeds = Only(m.proto.Calls(), "v");
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].axis, c.axis);
    EXPECT_NEAR(speeds[0].value / kSid, c.sent, 1e-12);
    EXPECT_EQ(m.taskManager.GetRetryState(), HV::MotionTaskRetryState{});
  }
}

TEST(SlewTask, RequestBelowAMillionthOfSiderealIsAStopAndHandsOverToTracking) {
  plat::ScopedTestTime time;
  struct Case {
    const char* name;
    double request;
    bool trackWhenStopped;
    const char* expected;  // "stop", "slew" or "tracking"
  };
  const Case cases[] = {
      {"zero", 0.0, false, "stop"},
      {"5e-11", 5e-11, false, "stop"},
      {"-5e-11", -5e-11, false, "stop"},
      {"1e-10", 1e-10, false, "slew"},
      {"no speed at all (NaN)", std::numeric_limits<double>::quiet_NaN(), false, "stop"},
      {"NaN with track-when-stopped", std::numeric_limits<double>::quiet_NaN(), true, "tracking"},
      {"zero with track-when-stopped", 0.0, true, "tracking"},
      {"5e-11 with track-when-stopped", 5e-11, true, "tracking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAzMount m;
    m.taskManager.MarkAxisStopped(1);
    m.trackWhenStopped = c.trackWhenStopped;
    m.SlewAxis(0, c.request);
    const std::string expected = c.expected;
    if (expected == "tracking") {
      EXPECT_EQ(m.GetTrackingState(), Nullable<int>(HV::RATE_SIDEREAL));
      m.StopMotionTasks();
      continue;
    }
    ASSERT_TRUE(WaitIdle(m, 0));
    const auto calls = m.proto.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, expected == "stop" ? "K" : "v");
  }
}

// Releasing the button while the device does not answer: the stop repeats every 200 ms with the
// axis shown as retrying, until the device accepts.
TEST(StopTask, RepeatsEvery200MsWithTheRetryStateRaisedUntilAccepted) {
  plat::ScopedTestTime time;
  FakeAzMount m;
  std::mutex em;
  std::vector<HV::MotionTaskRetryState> retry;
  std::vector<Nullable<long>> status;
  m.taskManager.RetryStateChanged.AddListener([&](HV::MotionTaskRetryState s) {
    std::lock_guard<std::mutex> l(em);
    retry.push_back(s);
  });
  m.taskManager.MotionStatusChanged.AddListener([&](Nullable<long> s) {
    std::lock_guard<std::mutex> l(em);
    status.push_back(s);
  });
  m.taskManager.MarkAxisStopped(0);
  m.proto.Queue("K", 1, {HV::kResultNoReply1, HV::kResultRefused, 0});
  m.StopAxis(1);
  ASSERT_TRUE(WaitIdle(m, 1));
  const auto stops = Only(m.proto.Calls(), "K");
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[1].monoMs - stops[0].monoMs, 200);
  EXPECT_EQ(stops[2].monoMs - stops[1].monoMs, 200);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(em);
    return retry.size() == 2;
  }));
  std::lock_guard<std::mutex> l(em);
  EXPECT_EQ(retry[0].axis[1], Nullable<bool>(true));
  EXPECT_FALSE(retry[0].axis[0].HasValue());
  EXPECT_EQ(retry[1], HV::MotionTaskRetryState{});
  // Stopped on both axes once the stop task ended with 0.
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), Nullable<long>(HV::kMotionStopped));
}

TEST(SlewTask, RetriesEvery200MsAfterAnyDeviceErrorAndIsReplacedByTheStop) {
  plat::ScopedTestTime time;
  FakeAzMount m;
  m.proto.Queue("v", 0, {HV::kResultRefused, HV::kResultNoReply0, 0});
  m.SlewAxis(0, 48 * kSid);
  ASSERT_TRUE(WaitIdle(m, 0));
  const auto speeds = Only(m.proto.Calls(), "v");
  ASSERT_EQ(speeds.size(), 3u);
  EXPECT_EQ(speeds[2].monoMs - speeds[0].monoMs, 400);
  EXPECT_EQ(m.taskManager.GetCombinedStatus(), Nullable<long>());  // axis 1 unknown
  m.taskManager.MarkAxisStopped(1);
  EXPECT_EQ(m.taskManager.GetCombinedStatus(), Nullable<long>(HV::kMotionUserSlewing | 1));

  // A device that never answers: the stop replaces the retrying slew (cancelled, joined).
  m.proto.Queue("v", 0, std::vector<int>(100000, HV::kResultNoReply0));
  m.SlewAxis(0, -48 * kSid);
  ASSERT_TRUE(WaitUntil([&] { return m.taskManager.GetRetryState().axis[0].HasValue(); }));
  m.StopAxis(0);
  ASSERT_TRUE(WaitIdle(m, 0));
  EXPECT_EQ(Only(m.proto.Calls(), "K").size(), 1u);
  EXPECT_EQ(m.taskManager.GetRetryState(), HV::MotionTaskRetryState{});
}

// t = 1000 x backlash / compensation speed, whole milliseconds; a take-up runs above 20 ms.
TEST(Backlash, ReversalBelowTheCompensationSpeedIsTakenUpWhenLongerThan20Ms) {
  plat::ScopedTestTime time;
  const double comp = FakeAzMount::kDefaultBacklashSpeed;
  struct Case {
    const char* name;
    double backlash;
    bool lastForward;
    double speed;
    bool enabled;
    bool compensates;
    double compSpeed = FakeAzMount::kDefaultBacklashSpeed;
  };
  const Case cases[] = {
      {"21 ms reversal", 0.0001, true, -2 * kSid, true, true},
      {"20 ms reversal", 20.9 / 1000 * comp, true, -2 * kSid, true, false},
      {"same direction", 0.0001, false, -2 * kSid, true, false},
      {"faster than the compensation speed", 0.0001, true, -100 * kSid, true, false},
      {"switched off", 0.0001, true, -2 * kSid, false, false},
      {"default backlash 0", 0.0, true, -2 * kSid, true, false},
      // No finite take-up time: never a conversion of infinity, never a take-up.
      {"compensation speed 0", 0.0001, true, -2 * kSid, true, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAzMount m;
    m.backlash[1] = c.backlash;
    m.backlashCompensationOn = c.enabled;
    m.backlashCompensationSpeed = c.compSpeed;
    m.SetLastDirection(1, c.lastForward);
    m.SlewAxis(1, c.speed);
    ASSERT_TRUE(WaitIdle(m, 1));
    const auto calls = m.proto.Calls();
    if (!c.compensates) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].op, "v");
      continue;
    }
    // Compensation speed in the new direction, the take-up time, a stop, then the speed.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, "v");
    EXPECT_DOUBLE_EQ(calls[0].value, -comp);
    EXPECT_EQ(calls[1].op, "K");
    EXPECT_EQ(calls[1].monoMs - calls[0].monoMs, 21);
    EXPECT_EQ(calls[2].op, "v");
    EXPECT_DOUBLE_EQ(calls[2].value, c.speed);
  }
}

TEST(Backlash, BothAxesStopInTheOrderOfTheirTimes) {
  FakeAzMount m;
  const double comp = FakeAzMount::kDefaultBacklashSpeed;
  m.backlash[0] = 0.3005 * comp;  // 300 ms
  m.backlash[1] = 0.1005 * comp;  // 100 ms
  std::vector<unsigned long> sleeps;
  HV::CancelCallback cc;
  cc.sleep = [&](unsigned long ms) {
    sleeps.push_back(ms);
    return false;
  };
  const Nullable<double> speeds[2] = {-kSid, -kSid};
  bool needed = false;
  EXPECT_EQ(HV::CompensateBacklash(&m, &m.proto, cc, speeds, &needed), 0);
  EXPECT_TRUE(needed);
  EXPECT_EQ(sleeps, (std::vector<unsigned long>{100, 200}));
  const auto calls = m.proto.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op + std::to_string(calls[0].axis), "v0");
  EXPECT_EQ(calls[1].op + std::to_string(calls[1].axis), "v1");
  EXPECT_EQ(calls[2].op + std::to_string(calls[2].axis), "K1");
  EXPECT_EQ(calls[3].op + std::to_string(calls[3].axis), "K0");

  // A cancellation during the take-up ends it with 105 and no stop.
  FakeAzMount m2;
  m2.backlash[0] = 0.3005 * comp;
  cc.sleep = [](unsigned long) { return true; };
  const Nullable<double> one[2] = {-kSid, {}};
  EXPECT_EQ(HV::CompensateBacklash(&m2, &m2.proto, cc, one, nullptr), HV::kResultCancelled);
  EXPECT_EQ(m2.proto.Count("K"), 0u);
}

TEST(AxisControllerHelper, MovesBothAxesAndWaitsForEachToStop) {
  plat::ScopedTestTime time;
  FakeAzMount m;
  HV::CAxisControllerHelper helper(&m);
  // Already stopped: one status read.
  EXPECT_EQ(helper.WaitAxisStop(0, {}), 0);
  EXPECT_EQ(m.proto.Count("f"), 1u);

  m.proto.SetStatusWord(1, HV::kAxisGotoRunning);
  int reads = 0;
  m.proto.onReadPosition = nullptr;
  std::thread stopper([&] {
    ASSERT_TRUE(WaitUntil([&] { return m.proto.Count("f") >= 4; }));
    m.proto.SetStatusWord(1, HV::kAxisStopped);
  });
  const double targets[2] = {0.5, -0.25};
  EXPECT_EQ(helper.MoveTo(targets, {}), 0);
  stopper.join();
  const auto calls = m.proto.Calls();
  EXPECT_EQ(calls[1].op, "stopboth");
  EXPECT_EQ(calls[2].op + std::to_string(calls[2].axis), "goto0");
  EXPECT_DOUBLE_EQ(calls[2].value, 0.5);
  EXPECT_EQ(calls[3].op + std::to_string(calls[3].axis), "goto1");
  EXPECT_DOUBLE_EQ(calls[3].value, -0.25);
  reads = static_cast<int>(m.proto.Count("f"));
  EXPECT_GE(reads, 4);

  // The first failing command ends it with its code.
  m.proto.Queue("goto", 1, {HV::kResultRefused});
  EXPECT_EQ(helper.MoveTo(targets, {}), HV::kResultRefused);
}

}  // namespace
