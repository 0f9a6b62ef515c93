// Task engine of the device model: effective frame period, photo counts, the finish hold, the
// stop, axis motion during a run, Wi-Fi off during a run, on both firmware profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/sim/model_fixture.h"

namespace tracker_sim::testing {
namespace {

struct TaskRegs {
  int mode = 1;
  int64_t speed = 0;      // 36
  int dir = 0;            // 40
  int64_t exposure = 0;   // 44, tenths
  int64_t period = 0;     // 48
  int64_t limit = 0;      // 52
  int swing = 0;          // 56
  int64_t range = 0;      // 60, degrees
  int64_t angle = 0;      // 68
  int wifiOff = 0;        // 72
  int dither = 0;         // 416
  int64_t ditherRange = 0;// 440
};

// Writes the task registers in the host's order, then the mode into 32.
void Start(ModelDriver& d, const TaskRegs& t) {
  ASSERT_TRUE(d.WriteInt(72, t.wifiOff, 1));
  ASSERT_TRUE(d.WriteInt(48, t.period, 4));
  ASSERT_TRUE(d.WriteInt(64, 0, 4));
  if (t.swing) {
    ASSERT_TRUE(d.WriteInt(60, t.range, 4));
  }
  ASSERT_TRUE(d.WriteInt(56, t.swing, 1));
  ASSERT_TRUE(d.WriteInt(40, t.dir, 1));
  ASSERT_TRUE(d.WriteInt(36, t.speed, 4));
  ASSERT_TRUE(d.WriteInt(44, t.exposure, 4));
  ASSERT_TRUE(d.WriteInt(52, t.limit, 4));
  ASSERT_TRUE(d.WriteInt(68, t.angle, 4));
  ASSERT_TRUE(d.WriteInt(416, t.dither, 1));
  if (t.dither) {
    ASSERT_TRUE(d.WriteInt(440, t.ditherRange, 4));
  }
  ASSERT_TRUE(d.WriteInt(76, 12345, 4));
  ASSERT_EQ(d.Write(32, t.mode), "=\r");
}

// Moves sim time to `ms` after the start.
void At(ModelDriver& d, int64_t startSim, int64_t ms) { d.Advance(startSim + ms - d.sim); }

TEST(ModelTask, PhotoCountsBothProfiles) {
  struct Case {
    const char* what;
    Profile profile;
    TaskRegs regs;
    double periodS;   // expected effective period
    std::vector<std::pair<int64_t, int>> counts;   // ms after start -> register 16
  };
  TaskRegs ms30;
  ms30.period = 30000;
  TaskRegs s30;
  s30.period = 30;
  // Dithering example: fp 32 s, exposure 30 s, range 2018 steps, speed register 5930:
  // u = 100000 / 5930 = 16.863 steps/s, move = 119.67 s, P = 30 + 2.5 + 0.25 x (5 + 119.67).
  TaskRegs dith;
  dith.period = 32000;
  dith.exposure = 300;
  dith.speed = 5930;
  dith.dither = 1;
  dith.ditherRange = 2018;
  const double pDith = 30 + 2.5 + 0.25 * (5 + 2018.0 / (100000.0 / 5930.0));
  TaskRegs dith39 = dith;
  dith39.period = 32;
  TaskRegs shortGap;   // fp 32, exposure 30, no move: the gap becomes 5 s -> 35 s
  shortGap.period = 32000;
  shortGap.exposure = 300;
  shortGap.dither = 1;
  const Case cases[] = {
      {"3.10 ms", Profile::V3_10, ms30, 30.0, {{29999, 0}, {30000, 1}, {95000, 3}}},
      {"3.9 s", Profile::V3_9, s30, 30.0, {{29999, 0}, {30000, 1}, {95000, 3}}},
      {"3.10 dithering", Profile::V3_10, dith, pDith, {{63666, 0}, {63667, 1}, {127334, 2}}},
      {"3.9 ignores dithering", Profile::V3_9, dith39, 32.0, {{31999, 0}, {32000, 1}}},
      {"3.10 short gap", Profile::V3_10, shortGap, 35.0, {{34999, 0}, {35000, 1}}},
      {"no period", Profile::V3_10, TaskRegs{}, 0.0, {{1000000, 0}}},
  };
  for (const Case& c : cases) {
    ModelConfig cfg;
    cfg.profile = c.profile;
    ModelDriver d(cfg);
    Start(d, c.regs);
    const int64_t t0 = d.sim;
    EXPECT_NEAR(d.model.task().periodS, c.periodS, 1e-9) << c.what << ": expected " << c.periodS << " got "
                                                         << d.model.task().periodS;
    for (auto [ms, count] : c.counts) {
      At(d, t0, ms);
      EXPECT_EQ(d.ReadInt(16, 4), count) << c.what << " at " << ms << " ms";
    }
    EXPECT_EQ(d.Read(0), 1) << c.what;
  }
  EXPECT_NEAR(pDith, 63.667, 0.001);
}

// A limited task stops its axis at the last frame, holds mode and count for 1 s, then goes idle.
TEST(ModelTask, FinishHoldBothProfiles) {
  for (Profile p : {Profile::V3_10, Profile::V3_9}) {
    ModelConfig cfg;
    cfg.profile = p;
    ModelDriver d(cfg);
    TaskRegs t;
    t.period = p == Profile::V3_10 ? 10000 : 10;
    t.limit = 3;
    t.speed = 100;   // 1000 steps per second
    Start(d, t);
    const int64_t t0 = d.sim;
    At(d, t0, 29999);
    EXPECT_EQ(d.ReadInt(16, 4), 2);
    At(d, t0, 30000);
    EXPECT_EQ(d.ReadInt(16, 4), 3);
    EXPECT_EQ(d.Read(0), 1) << "mode kept during the hold";
    EXPECT_NEAR(d.model.axis(1).position, 30000.0, 1e-6);
    At(d, t0, 30999);
    EXPECT_EQ(d.Read(0), 1);
    EXPECT_NEAR(d.model.axis(1).position, 30000.0, 1e-6) << "stopped at once at the end";
    EXPECT_EQ(d.Send(":I1640000\r"), "!2\r") << "still the task's axis";
    At(d, t0, 31000);
    EXPECT_EQ(d.Read(0), 0);
    EXPECT_EQ(d.ReadInt(16, 4), 3) << "count kept after the end";
    EXPECT_EQ(d.Send(":f1\r"), "=100\r");
    EXPECT_EQ(d.Send(":I1640000\r"), "=\r") << "the host drives axis 1 again";
    EXPECT_EQ(d.model.task().phase, TaskPhase::Idle);
  }
}

// Stop by writing 0 into 32-35, by 'K' or by 'L': register 0 clears at once, the count stays,
// axis 1 ramps to rest ('L': at once).
TEST(ModelTask, StopBothProfiles) {
  struct Case {
    Profile profile;
    std::string how;
    double extra;   // steps after the stop at 1000 steps per second
  };
  const Case cases[] = {
      {Profile::V3_10, "write", 125.0}, {Profile::V3_9, "write", 125.0},
      {Profile::V3_10, "K", 125.0},     {Profile::V3_9, "L", 0.0},
  };
  for (const Case& c : cases) {
    ModelConfig cfg;
    cfg.profile = c.profile;
    ModelDriver d(cfg);
    TaskRegs t;
    t.period = c.profile == Profile::V3_10 ? 5000 : 5;
    t.speed = 100;
    t.dir = 1;   // anticlockwise: negative steps
    Start(d, t);
    const int64_t t0 = d.sim;
    EXPECT_EQ(d.Send(":f1\r"), "=310\r") << "task shows a running backward slew";
    for (const char* f : {":G110\r", ":H1010000\r", ":I1640000\r", ":J1\r", ":E1000080\r"})
      EXPECT_EQ(d.Send(f), "!2\r") << f;
    EXPECT_EQ(d.Send(":G210\r"), "=\r") << "axis 2 is free";
    At(d, t0, 12000);
    if (c.how == "write") ASSERT_TRUE(d.WriteInt(32, 0, 4));
    else ASSERT_EQ(d.Send(":" + c.how + "1\r"), "=\r");
    EXPECT_EQ(d.Read(0), 0) << c.how;
    EXPECT_EQ(d.ReadInt(16, 4), 2) << c.how;
    EXPECT_EQ(d.model.counters().stops, 1);
    if (c.extra > 0) {
      EXPECT_EQ(d.Send(":f1\r")[2], '1') << "on its stop ramp";
    }
    At(d, t0, 12300);
    EXPECT_EQ(d.Send(":f1\r")[2], '0');
    const double expected = -(12000.0 + c.extra);
    EXPECT_NEAR(d.model.axis(1).position, expected, 0.01) << c.how << " expected " << expected;
    At(d, t0, 60000);
    EXPECT_EQ(d.ReadInt(16, 4), 2) << "the count stays until the next start";
  }
}

// Time-lapse modes stand during the exposure and then turn the frame angle at a constant rate.
TEST(ModelTask, TimelapseAndSwingMotion) {
  ModelDriver d;
  TaskRegs t;
  t.mode = 2;
  t.period = 10000;
  t.exposure = 40;
  t.angle = 600;
  d.model.setAxisPosition(1, 1000);
  Start(d, t);
  const int64_t t0 = d.sim;
  const std::pair<int64_t, double> path[] = {{0, 1000}, {4000, 1000}, {7000, 1300}, {10000, 1600},
                                             {14000, 1600}, {17000, 1900}};
  for (auto [ms, pos] : path) {
    At(d, t0, ms);
    EXPECT_NEAR(d.model.axis(1).position, pos, 1e-6) << "at " << ms << " ms";
    EXPECT_EQ(d.Send(":f1\r")[2], '1') << "running also while it stands";
  }

  // Swing over 1 degree: R = round(1452951 / 360) = 4036 steps, at 1000 steps per second.
  ModelDriver s;
  TaskRegs w;
  w.mode = 1;
  w.speed = 100;
  w.swing = 1;
  w.range = 1;
  Start(s, w);
  const int64_t s0 = s.sim;
  const std::pair<int64_t, double> fold[] = {{4036, 4036}, {6000, 2072}, {8072, 0}, {9000, 928}};
  for (auto [ms, pos] : fold) {
    At(s, s0, ms);
    EXPECT_NEAR(s.model.axis(1).position, pos, 1e-6) << "swing at " << ms << " ms";
  }
}

// Wi-Fi off during a run: a 5 s real-time grace, then silent until the task ends or stops.
TEST(ModelTask, WifiOffDuringRun) {
  // Stopped over the serial link while UDP is silent.
  {
    ModelDriver d;
    TaskRegs t;
    t.period = 1000;
    t.wifiOff = 1;
    Start(d, t);
    d.Advance(4999);
    EXPECT_TRUE(d.model.WifiOn()) << "grace";
    EXPECT_EQ(d.Send(":C17000\r"), "=\r");
    EXPECT_EQ(d.Send(":N101\r"), "=\r");
    d.Advance(1);
    EXPECT_FALSE(d.model.WifiOn());
    EXPECT_EQ(d.model.wifi().reason, WifiOffReason::Task);
    EXPECT_EQ(d.Send(":C12000\r", Link::Pty), "=\r");
    EXPECT_EQ(d.Send(":N100\r", Link::Pty), "=\r");
    EXPECT_TRUE(d.model.WifiOn()) << "back at the stop";
  }
  // A limited task: back at the end of the finish hold.
  {
    ModelDriver d;
    TaskRegs t;
    t.period = 10000;
    t.limit = 2;
    t.wifiOff = 1;
    Start(d, t);
    const int64_t t0 = d.sim;
    At(d, t0, 20999);
    EXPECT_FALSE(d.model.WifiOn());
    At(d, t0, 21000);
    EXPECT_TRUE(d.model.WifiOn());
  }
  // 'W' 268 in the grace: off at once, back at the later of the task's end and the hold's end.
  {
    ModelDriver d;
    TaskRegs t;
    t.period = 10000;
    t.limit = 2;
    t.wifiOff = 1;
    Start(d, t);
    const int64_t t0 = d.sim;
    EXPECT_EQ(d.Send(":W10C0100\r"), "=\r");
    EXPECT_FALSE(d.model.WifiOn());
    At(d, t0, 30000);
    EXPECT_FALSE(d.model.WifiOn()) << "task over, hold of 60 s not";
    At(d, t0, 60000);
    EXPECT_TRUE(d.model.WifiOn());
  }
  // Register 72 at 0: Wi-Fi stays on.
  {
    ModelDriver d;
    TaskRegs t;
    t.period = 1000;
    Start(d, t);
    d.Advance(100000);
    EXPECT_TRUE(d.model.WifiOn());
  }
}

}  // namespace
}  // namespace tracker_sim::testing
