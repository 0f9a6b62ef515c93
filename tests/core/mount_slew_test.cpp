// Running an axis at a signed speed over an in-memory controller: the commands each situation
// sends (start, change in place, reversal, stop), clamping, the step-period limits, the
// high-speed ratio and cancellation. The controller answers '=' to everything and 'f' from a script.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mc_halvorn.h"
#include "platform/std/test_time_source.h"
#include "tests/core/mount_fakes.h"

namespace mount_test {
namespace {

constexpr double kSid = HV::kSiderealRate;

struct SlewRig {
  ScriptedMount m;
  std::deque<std::string> status;  // 'f' answers in order, then stopped and initialised
  plat::ScopedTestTime time;       // polls sleep on the virtual clock

  explicit SlewRig(int timerHz = 100000, int ratio = 16, int board = 0x030A01) {
    m.mount.SetFactors(1452951, timerHz, ratio, board);
    m.link->responder = [this](const std::string& frame) -> std::string {
      if (frame[1] != 'f') return "=\r";
      if (status.empty()) return "=101\r";
      std::string s = status.front();
      status.pop_front();
      return s;
    };
  }
  int Speed(double v, HV::CancelCallback cancel = {}) {
    return m.mount.axisProtocol.SetAxisSpeed(0, v, cancel);
  }
  // The 'I' frame of the period the mount computes for a speed (and ratio in high speed).
  std::string PeriodFrame(double v, int ratio = 1) {
    const int p = HV::RoundToInt(m.mount.protocol.speedFactor[0] * ratio / std::fabs(v));
    const std::vector<uint8_t> d = HV::EncodeInt24(p);
    return ":I1" + std::string(d.begin(), d.end()) + "|";
  }
};

TEST(AxisSlew, CommandsForOneRequestFromRest) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double speed;
    std::string frames;  // '*' stands for the expected 'I' frame
    int ratio;           // of the expected period; 0: '*' not used
  } cases[] = {
      {"48 x sidereal forward", 48 * kSid, ":f1| :G110| :I17C0000| :J1|", 0},
      {"48 x sidereal backward", -48 * kSid, ":f1| :G111| :I17C0000| :J1|", 0},
      {"5 degrees per second is the limit", 0.0873, ":f1| :G130| :I1750000| :J1|", 0},
      {"+infinity is the limit", inf, ":f1| :G130| :I1750000| :J1|", 0},
      {"-infinity is the limit", -inf, ":f1| :G131| :I1750000| :J1|", 0},
      {"200 x sidereal in high speed", 200 * kSid, ":f1| :G130| * :J1|", 16},
      {"exactly 128 x sidereal is low speed", 128 * kSid, ":f1| :G110| * :J1|", 1},
      {"below the stop threshold", 0.0005 * kSid, ":K1|", 0},
      {"zero", 0.0, ":K1|", 0},
      {"NaN stops", std::nan(""), ":K1|", 0},
  };
  for (const auto& c : cases) {
    SlewRig rig;
    EXPECT_EQ(rig.Speed(c.speed), 0) << c.name;
    std::string expected = c.frames;
    if (c.ratio) expected.replace(expected.find('*'), 1, rig.PeriodFrame(c.speed, c.ratio));
    EXPECT_EQ(rig.m.TakeFrames(), expected) << c.name;
  }
}

TEST(AxisSlew, StepPeriodLimits) {
  struct Case {
    const char* name;
    int timerHz;
    int board;
    double periodWanted;  // speed = speed factor / this
    const char* frame;
  } cases[] = {
      // 1 MHz timer: a speed just above the stop threshold needs 43 million ticks per step,
      // more than 'I' carries: the slowest period is sent, not its low 24 bits.
      {"beyond 24 bits", 1000000, 0x030A01, 0.0, ":I1FFFFFF|"},
      {"computed 4 sent as 6", 1000, 0x030A01, 4, ":I1060000|"},
      {"board 0x010601: 8 - 3 raised to 6", 1000, 0x010601, 8, ":I1060000|"},
      {"board 0x010600: 20 - 3", 1000, 0x010600, 20, ":I1110000|"},
      {"board 0x010602 has no correction", 1000, 0x010602, 20, ":I1140000|"},
  };
  for (const auto& c : cases) {
    SlewRig rig(c.timerHz, 16, c.board);
    const double speed = c.periodWanted > 0 ? rig.m.mount.protocol.speedFactor[0] / c.periodWanted : 1e-7;
    EXPECT_EQ(rig.Speed(speed), 0) << c.name;
    EXPECT_EQ(rig.m.TakeFrames(), std::string(":f1| :G110| ") + c.frame + " :J1|") << c.name;
  }
}

TEST(AxisSlew, HighSpeedWithoutRatioIsRefusedBeforeAnyCommand) {
  SlewRig rig(100000, 0);
  EXPECT_EQ(rig.Speed(200 * kSid), 4);
  EXPECT_EQ(rig.Speed(-std::numeric_limits<double>::infinity()), 4);
  EXPECT_EQ(rig.m.TakeFrames(), "");
  // Low speeds do not need the ratio.
  EXPECT_EQ(rig.Speed(10 * kSid), 0);
  EXPECT_EQ(rig.m.TakeFrames().substr(0, 11), ":f1| :G110|");
}

TEST(AxisSlew, WithoutConversionFactorsNothingIsSent) {
  ScriptedMount m;
  m.link->responder = Always("=\r");
  HV::CancelCallback none;
  EXPECT_EQ(m.mount.axisProtocol.SetAxisSpeed(0, kSid, none), 4);
  EXPECT_EQ(m.TakeFrames(), "");
}

TEST(AxisSlew, SequencesOfRequests) {
  struct Step {
    double speed;
    std::vector<std::string> status;  // 'f' answers for this step
    std::string frames;               // '*' stands for the 'I' frame of this speed
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"change in place in low-speed slew",
       {{48 * kSid, {}, ":f1| :G110| * :J1|"}, {24 * kSid, {}, "*"}, {100 * kSid, {}, "*"}}},
      {"reversal stops, polls until stopped, then sets the mode",
       {{48 * kSid, {}, ":f1| :G110| * :J1|"},
        {-48 * kSid, {"=111\r", "=111\r", "=111\r", "=301\r"}, ":f1| :K1| :f1| :f1| :f1| :G111| * :J1|"}}},
      {"stop, then the same speed again needs the mode",
       {{48 * kSid, {}, ":f1| :G110| * :J1|"}, {0.0, {}, ":K1|"}, {48 * kSid, {}, ":f1| :G110| * :J1|"}}},
      {"low-speed slew running in the same direction, cache not valid",
       {{24 * kSid, {"=111\r"}, ":f1| * :J1|"}}},
      {"backward slew running, forward wanted", {{24 * kSid, {"=311\r", "=301\r"}, ":f1| :K1| :f1| :G110| * :J1|"}}},
      {"goto running", {{24 * kSid, {"=011\r", "=001\r"}, ":f1| :K1| :f1| :G110| * :J1|"}}},
      {"high-speed slew running, low wanted",
       {{24 * kSid, {"=511\r", "=501\r"}, ":f1| :K1| :f1| :G110| * :J1|"}}},
      {"128 x sidereal over a running low slew forces a stop",
       {{128 * kSid, {"=111\r", "=101\r"}, ":f1| :K1| :f1| :G110| * :J1|"}}},
      {"high speed to high speed always sets the mode",
       {{200 * kSid, {}, ":f1| :G130| * :J1|"}, {300 * kSid, {"=511\r", "=501\r"}, ":f1| :K1| :f1| :G130| * :J1|"}}},
  };
  for (const auto& c : cases) {
    SlewRig rig;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      rig.status.assign(s.status.begin(), s.status.end());
      EXPECT_EQ(rig.Speed(s.speed), 0) << c.name << " step " << i;
      std::string expected = s.frames;
      const size_t star = expected.find('*');
      if (star != std::string::npos)
        expected.replace(star, 1, rig.PeriodFrame(s.speed, std::fabs(s.speed) > 128 * kSid ? 16 : 1));
      EXPECT_EQ(rig.m.TakeFrames(), expected) << c.name << " step " << i;
      EXPECT_TRUE(rig.status.empty()) << c.name << " step " << i;
    }
  }
}

TEST(AxisSlew, RecordsDirectionSpeedAndForwardBit) {
  SlewRig rig;
  rig.m.mount.SetAxisStatus(0, HV::kAxisStopped | HV::kAxisForward);
  ASSERT_EQ(rig.Speed(-10 * kSid), 0);
  EXPECT_FALSE(rig.m.mount.GetLastDirection(0));
  EXPECT_EQ(rig.m.mount.GetAxisStatus(0) & HV::kAxisForward, 0);
  EXPECT_DOUBLE_EQ(rig.m.mount.GetLastSpeed(0).Value(), -10 * kSid);
  rig.m.mount.speedMultiplier = 2.0;
  rig.status = {"=311\r", "=301\r"};
  ASSERT_EQ(rig.Speed(5 * kSid), 0);
  EXPECT_TRUE(rig.m.mount.GetLastDirection(0));
  EXPECT_DOUBLE_EQ(rig.m.mount.GetLastSpeed(0).Value(), 10 * kSid);
}

TEST(AxisSlew, CancelledBeforeAnyCommandOrWhileWaitingForTheStop) {
  {
    SlewRig rig;
    HV::CancelCallback cancelled{[] { return true; }, [](unsigned long) { return true; }};
    EXPECT_EQ(rig.Speed(48 * kSid, cancelled), 105);
    EXPECT_EQ(rig.Speed(0.0, cancelled), 105);
    EXPECT_EQ(rig.m.TakeFrames(), "");
  }
  {
    // The axis never stops; the wait ends when the sleep reports cancellation.
    SlewRig rig;
    rig.status.assign(50, "=311\r");
    int sleeps = 0;
    HV::CancelCallback cancel{[] { return false; }, [&sleeps](unsigned long ms) {
                                EXPECT_EQ(ms, 100u);
                                return ++sleeps == 3;
                              }};
    EXPECT_EQ(rig.Speed(48 * kSid, cancel), 105);
    EXPECT_EQ(rig.m.TakeFrames(), ":f1| :K1| :f1| :f1| :f1|");
  }
}

TEST(AxisSlew, FailedCommandEndsTheRequestAndInvalidatesTheMode) {
  SlewRig rig;
  rig.m.link->responder = [](const std::string& frame) -> std::string {
    if (frame[1] == 'f') return "=101\r";
    return frame[1] == 'G' ? "!2\r" : "=\r";
  };
  EXPECT_EQ(rig.Speed(48 * kSid), 4);
  EXPECT_EQ(rig.m.TakeFrames(), ":f1| :G110|");
  EXPECT_FALSE(rig.m.mount.GetMotionModeCache(0).valid);
  EXPECT_FALSE(rig.m.mount.GetLastSpeed(0).HasValue());
}

}  // namespace
}  // namespace mount_test
