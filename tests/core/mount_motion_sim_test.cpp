// Manual slews and stops of the device mount against the in-process simulator over loopback UDP
// (run through scripts/netns.sh): the frames of a start, a speed change in place, a reversal and
// a stop; a stop the device refuses or ignores until it answers, with the retry state; rapid
// slew/slew/stop sequences; destroying the mount while a slew ends or retries. The host's waits
// run on the test clock; the simulator and the link run in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/mount_halvorn_az.h"
#include "motion_tasks_fakes.h"
#include "platform/std/test_time_source.h"
#include "sim/simulator.h"
#include "sim_mount.h"
#include "wait_until.h"

namespace {

using HV::Nullable;

constexpr double kSid = HV::kSiderealRate;

using core_test::WaitUntil;

struct MountOnSim : ::testing::Test {
  plat::ScopedTestTime time;
  std::unique_ptr<tracker_sim::Simulator> sim;
  std::unique_ptr<HV::CMountHalvornAz> mount;

  MountOnSim() {
    tracker_sim::Config cfg;
    cfg.constants.stopRampMs = 20;
    sim = std::make_unique<tracker_sim::Simulator>(cfg);
    sim->start();
  }
  ~MountOnSim() override {
    mount.reset();
    sim->stop();
  }

  // Connects as the device object does: single axis, no echo test, 2 retries.
  void Connect(int timeoutMs = 200, bool singleAxis = true) {
    core_test::ConnectMountOnSim(mount, *sim, timeoutMs, singleAxis);
  }

  bool Idle(int axis) {
    bool idle = false;
    mount->taskManager.VisitAxisTask(axis,
                                     [&](HV::CAxisMotionTask* t, Nullable<long>) { idle = !t; });
    return idle;
  }
  bool WaitIdle(int axis) { return WaitUntil([&] { return Idle(axis); }); }
  // The simulator's clock follows the test clock: move it over the stop ramp.
  bool AxisComesToRest() {
    return WaitUntil([&] {
      (*time).Advance(5);
      return sim->axis(1).motion == tracker_sim::Motion::Stopped;
    });
  }

  // The frames the simulator received since the last clear, as text.
  std::vector<std::string> Frames() {
    std::vector<std::string> out;
    for (const auto& e : sim->log())
      if (e.dir == tracker_sim::LogDir::Received) out.emplace_back(e.bytes.begin(), e.bytes.end());
    return out;
  }
  std::string Letters() {
    std::string s;
    for (const auto& f : Frames()) s += f.size() > 1 ? f[1] : '?';
    return s;
  }
};

TEST_F(MountOnSim, SlewFramesForStartChangeInPlaceReversalAndStop) {
  Connect();
  // From rest at 48 x sidereal: status, mode (low-speed slew, forward), period 124, start.
  mount->SlewAxis(0, 48 * kSid);
  ASSERT_TRUE(WaitIdle(0));
  EXPECT_EQ(Frames(), (std::vector<std::string>{":f1\r", ":G110\r", ":I17C0000\r", ":J1\r"}));
  EXPECT_EQ(sim->axis(1).motion, tracker_sim::Motion::Running);

  // -16 on +48 gives +32: same direction at low speed, only the period changes (185).
  sim->clearLog();
  mount->SlewAxis(0, -16 * kSid);
  ASSERT_TRUE(WaitIdle(0));
  EXPECT_EQ(Frames(), (std::vector<std::string>{":I1B90000\r"}));

  // -64 on +32 gives -32: stop, wait for the axis to stand, backward mode, period, start.
  sim->clearLog();
  mount->SlewAxis(0, -64 * kSid);
  ASSERT_TRUE(WaitIdle(0));
  const auto frames = Frames();
  const std::string letters = Letters();
  ASSERT_GE(letters.size(), 6u) << letters;
  EXPECT_EQ(letters.substr(0, 3), "fKf") << letters;
  EXPECT_EQ(letters.find_first_not_of('f', 2), letters.size() - 3) << letters;
  EXPECT_EQ(std::vector<std::string>(frames.end() - 3, frames.end()),
            (std::vector<std::string>{":G111\r", ":I1B90000\r", ":J1\r"}));
  EXPECT_TRUE(sim->axis(1).velocity < 0);

  // Letting go: one stop frame.
  sim->clearLog();
  mount->StopAxis(0);
  ASSERT_TRUE(WaitIdle(0));
  EXPECT_EQ(Frames(), (std::vector<std::string>{":K1\r"}));
  EXPECT_EQ(mount->taskManager.GetCombinedStatus(), Nullable<long>(HV::kMotionStopped));
  EXPECT_EQ(mount->GetLastSpeed(0), Nullable<double>(0.0));
}

// The stop repeats every 200 ms until the device answers; meanwhile the axis shows as retrying.
TEST_F(MountOnSim, StopRepeatsUntilTheDeviceAcceptsWithTheRetryStateRaisedMeanwhile) {
  struct Case {
    const char* name;
    tracker_sim::FaultAction action;
    int count;             // frames the rule acts on
    size_t expectedStops;  // 'K' frames the simulator receives
  };
  const Case cases[] = {
      {"refused twice", tracker_sim::FaultAction::Refuse, 2, 3},
      // Each conversation makes 3 attempts: two silent conversations, then an answer.
      {"silent for two conversations", tracker_sim::FaultAction::DropRequest, 6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(30);
    mount->SlewAxis(0, 48 * kSid);
    ASSERT_TRUE(WaitIdle(0));
    std::mutex m;
    std::vector<HV::MotionTaskRetryState> states;
    mount->taskManager.RetryStateChanged.AddListener([&](HV::MotionTaskRetryState s) {
      std::lock_guard<std::mutex> l(m);
      states.push_back(s);
    });
    tracker_sim::FaultRule rule;
    rule.match.letter = 'K';
    rule.count = c.count;
    rule.action = c.action;
    sim->addRule(rule);
    sim->clearLog();
    mount->StopAxis(0);
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_EQ(Letters(), std::string(c.expectedStops, 'K'));
    EXPECT_TRUE(AxisComesToRest());
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].axis[0], Nullable<bool>(true));
    EXPECT_EQ(states[1], HV::MotionTaskRetryState{});
    EXPECT_EQ(mount->taskManager.GetRetryState(), HV::MotionTaskRetryState{});
    sim->clearRules();
  }
}

// A stop the device carries out but whose answers are all lost leaves no speed behind: pressing
// an arrow again while the stop task repeats reads the axis status and sends just the speed
// asked for (48 x sidereal: period 124), in either direction.
TEST_F(MountOnSim, SlewAfterAStopWhoseAnswersAreLostSendsTheSpeedAskedFor) {
  struct Case {
    const char* name;
    double speed;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"same arrow", 48 * kSid, {":f1\r", ":G110\r", ":I17C0000\r", ":J1\r"}},
      {"opposite arrow", -48 * kSid, {":f1\r", ":G111\r", ":I17C0000\r", ":J1\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    mount->SlewAxis(0, 48 * kSid);
    ASSERT_TRUE(WaitIdle(0));
    // The device stops the axis at the first 'K'; no answer to a 'K' ever comes back.
    tracker_sim::FaultRule rule;
    rule.match.letter = 'K';
    rule.count = 0;
    rule.action = tracker_sim::FaultAction::DropReply;
    sim->addRule(rule);
    mount->StopAxis(0);
    ASSERT_TRUE(WaitUntil([&] { return mount->taskManager.GetRetryState().axis[0].HasValue(); }));
    ASSERT_TRUE(AxisComesToRest());
    sim->clearLog();
    mount->SlewAxis(0, c.speed);
    ASSERT_TRUE(WaitIdle(0)) << Letters();
    // The attempt of the stop still under way when the arrow was pressed may come first.
    std::vector<std::string> frames = Frames();
    frames.erase(frames.begin(), std::find_if(frames.begin(), frames.end(),
                                              [](const std::string& f) { return f != ":K1\r"; }));
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(mount->GetLastSpeed(0), Nullable<double>(c.speed));
    sim->clearRules();
  }
}

// A user hammering the buttons: each press replaces the task before (cancelled and joined); the
// last release always stops the axis.
TEST_F(MountOnSim, RapidSlewSlewStopSequencesEndWithTheAxisStopped) {
  Connect();
  for (int i = 0; i < 25; ++i) {
    const double dir = i % 2 ? 1.0 : -1.0;
    mount->SlewAxis(0, dir * 48 * kSid);
    mount->SlewAxis(0, -dir * 200 * kSid);
    mount->StopAxis(0);
  }
  ASSERT_TRUE(WaitIdle(0));
  const auto frames = Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), ":K1\r");
  EXPECT_TRUE(AxisComesToRest());
  EXPECT_EQ(mount->taskManager.GetCombinedStatus(), Nullable<long>(HV::kMotionStopped));
}

// Destroying the mount right after starting a slew: the task is cancelled and joined, or its
// end (events included) has run to completion, before anything of the mount goes.
TEST_F(MountOnSim, DestroyingTheMountWhileASlewEndsOrRetries) {
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    Connect(30);
    std::atomic<int> events{0};
    mount->taskManager.MotionStatusChanged.AddListener([&](Nullable<long>) { ++events; });
    mount->SlewAxis(0, (i % 2 ? 48 : -48) * kSid);
    if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300 * i));
    mount.reset();
  }
  // A device that stops answering: the slew retries until the mount is destroyed.
  Connect(30);
  sim->setSilentAxis(1);
  mount->SlewAxis(0, 48 * kSid);
  ASSERT_TRUE(WaitUntil([&] { return mount->taskManager.GetRetryState().axis[0].HasValue(); }));
  mount.reset();
  sim->setSilentAxis(1, false);
}

// Tracking rides on the same tasks: it stops both axes, records where the mount points, sets
// both axes running at the model's speeds (mode, period and start once, then periods only), and
// a stop per axis ends it. Both axes need their conversion factors from the device, so the mount
// connects as a two-axis mount here.
TEST_F(MountOnSim, TrackingStopsBothAxesThenRunsThemAndStopTrackingStopsThem) {
  motion_test::ScopedSite site;
  Connect(200, false);
  const double stepsPerRadian = 1452951 / (2 * M_PI);
  sim->setAxisPosition(1, 2.0 * stepsPerRadian);  // azimuth
  sim->setAxisPosition(2, 0.7 * stepsPerRadian);  // altitude
  mount->StartTracking();
  EXPECT_EQ(mount->GetTrackingState(), Nullable<int>(HV::RATE_SIDEREAL));
  // Three updates, 5 s apart on the test clock (the simulator follows it).
  ASSERT_TRUE(WaitUntil([&] {
    int periods = 0;
    for (const auto& f : Frames()) periods += f.rfind(":I2", 0) == 0;
    return periods >= 3;
  })) << [&] {
    std::string all;
    for (const auto& f : Frames()) all += f.substr(0, f.size() - 1) + " ";
    return all.substr(0, 600);
  }();
  mount->StopTracking();
  ASSERT_TRUE(WaitIdle(0));
  ASSERT_TRUE(WaitIdle(1));
  std::vector<std::string> axis1, axis2;
  for (const auto& f : Frames()) (f[2] == '1' ? axis1 : axis2).push_back(f.substr(0, 2));
  // Stopped and waited for first, then the target recorded.
  EXPECT_EQ(std::vector<std::string>(axis1.begin(), axis1.begin() + 3),
            (std::vector<std::string>{":K", ":f", ":j"}));
  EXPECT_EQ(std::vector<std::string>(axis2.begin(), axis2.begin() + 3),
            (std::vector<std::string>{":K", ":f", ":j"}));
  // Mode and start once per axis; later updates change the period in place.
  for (const auto* frames : {&axis1, &axis2}) {
    EXPECT_EQ(std::count(frames->begin(), frames->end(), ":G"), 1);
    EXPECT_EQ(std::count(frames->begin(), frames->end(), ":J"), 1);
    EXPECT_GE(std::count(frames->begin(), frames->end(), ":I"), 3);
    EXPECT_EQ(frames->back(), ":K");
  }
  EXPECT_FALSE(mount->GetTrackingState().HasValue());
  EXPECT_EQ(mount->taskManager.GetCombinedStatus(), Nullable<long>(HV::kMotionStopped));
}

}  // namespace
