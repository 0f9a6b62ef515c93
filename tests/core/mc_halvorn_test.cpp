// The motor-controller command protocol over an in-memory stream: frames, the 24-bit encoding,
// the reply reader's limits, result codes, the little-endian inquiry, status and position
// decoding, the pending settings and the unit conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/bytes.h"
#include "core/mc_halvorn.h"
#include "core/observer_location.h"
#include "platform/std/exception.h"
#include "tests/core/mount_fakes.h"

namespace mount_test {
namespace {

using HV::CMC_Halvorn;
using HV::MotorCommand;

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(MotorFrame, ColonLetterAxisDigitDataCr) {
  struct Case {
    MotorCommand command;
    // A literal: with a std::string here GCC 12 at -O3 warns, falsely, of an uninitialised vector.
    const char* frame;
  } cases[] = {
      {{0, 'e', {}}, ":e1\r"},
      {{1, 'j', {}}, ":j2\r"},
      {{7, 'K', {}}, ":K2\r"},  // any index but 0 is the second axis
      {{-1, 'K', {}}, ":K2\r"},
      {{0, 'M', HV::EncodeInt24(3500)}, ":M1AC0D00\r"},
      {CMC_Halvorn::MakeCapabilityCommand(0, 1), ":q1010000\r"},
      {CMC_Halvorn::MakeFeatureCommand(0, 268), ":W10C0100\r"},
      {CMC_Halvorn::MakeExtendedCommand00(0, 6), ":X10006\r"},
      {CMC_Halvorn::MakeExtendedCommand05(0, 3), ":X10503\r"},
      {CMC_Halvorn::MakeExtendedCommand(0, 0x0F, Bytes("00000000")), ":X10F00000000\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(CMC_Halvorn::BuildFrame(c.command)), c.frame);
}

TEST(MotorFrame, EncodeInt24KeepsTheLow24BitsLeastSignificantFirst) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {{0, "000000"},      {1 << 24, "000000"}, {-1, "FFFFFF"},  {3500, "AC0D00"},
               {1, "010000"},      {0x800000, "000080"}, {0x1FFFFFF, "FFFFFF"},
               {294925, "0D8004"}};
  for (const auto& c : cases) EXPECT_EQ(Str(HV::EncodeInt24(c.value)), c.text) << c.value;
}

// The reader's outcome for what the line delivers after the frame ":K1\r" (4 bytes).
TEST(MotorReply, ReaderLimitsAndResultCodes) {
  const std::string noise68(68, 'x');  // frame length + 64: still allowed
  const std::string reply64 = "=" + std::string(62, '0') + "\r";
  struct Case {
    const char* name;
    std::string line;
    int code;
    std::string reply;
  } cases[] = {
      {"echo then reply", ":K1\r=\r", 0, "=\r"},
      {"refused", "!0\r", 4, "!0\r"},
      {"refused without data", "!\r", 4, "!\r"},
      {"silent", "", 100, ""},
      {"cut before CR", "=12", 100, ""},
      {"only noise", "abc", 100, ""},
      {"noise at the limit", noise68 + "=\r", 0, "=\r"},
      {"noise past the limit", noise68 + "x=\r", 100, ""},
      {"reply of 64 bytes", reply64, 0, reply64},
      {"reply past 64 bytes", "=" + std::string(63, '0') + "\r", 100, ""},
  };
  for (const auto& c : cases) {
    ScriptedMount m;
    m.link->responder = Always(c.line);
    std::vector<uint8_t> reply = Bytes("stale");
    EXPECT_EQ(m.mount.Conv({0, 'K', {}}, &reply), c.code) << c.name;
    EXPECT_EQ(Str(reply), c.reply) << c.name;
    // The reader never reads on past its limits.
    EXPECT_LE(m.link->reads, 4 + 64 + 64 + 1) << c.name;
  }
}

TEST(MotorReply, TheRestOfAnOversizedReplyNeverPassesForTheNextAttempt) {
  for (const std::string& line : {"=" + std::string(70, '0') + "=\r", std::string(80, '#') + "=\r"}) {
    ScriptedMount m;
    m.mount.retries = 1;
    m.link->responder = Always(line);
    std::vector<uint8_t> reply;
    EXPECT_EQ(m.mount.Conv({0, 'K', {}}, &reply), 100) << line;
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(m.link->frames.size(), 2u);
  }
}

TEST(MotorReply, SilentSecondAxisAnswers101) {
  ScriptedMount m;
  EXPECT_EQ(m.mount.Conv({1, 'f', {}}, nullptr), 101);
  EXPECT_EQ(m.mount.Conv({0, 'f', {}}, nullptr), 100);
}

TEST(MotorReply, EndlessNoiseEndsTheAttemptWithinTheLimit) {
  ScriptedMount m;
  m.link->responder = Always(std::string(100000, '#'));
  EXPECT_EQ(m.mount.Conv({0, 'j', {}}, nullptr), 100);
  EXPECT_EQ(m.link->reads, 4 + 64 + 1);
}

TEST(MotorInquiry, LittleEndianReplies) {
  struct Case {
    std::string reply;
    int code;
    int64_t value;
  } cases[] = {
      {"=\r", 4, -7},      {"=12\r", 0, 0x12},   {"=1234\r", 0, 0x3412}, {"=123456\r", 0, 0x563412},
      {"=1234567\r", 4, -7}, {"=12ab\r", 4, -7}, {"=1\r", 4, -7},        {"!12\r", 4, -7},
      {"=12345678\r", 4, -7}, {"=12G4\r", 4, -7},
  };
  for (const auto& c : cases) {
    ScriptedMount m;
    m.link->responder = Always(c.reply);
    int64_t value = -7;
    EXPECT_EQ(m.mount.Inquire({0, 'a', {}}, value), c.code) << c.reply;
    EXPECT_EQ(value, c.value) << c.reply;
  }
}

TEST(AxisProtocol, StatusWordFromTheReplyCharacters) {
  struct Case {
    const char* reply;
    int code;
    int32_t word;
  } cases[] = {
      {"=101\r", 0, 0x09},  {"=111\r", 0, 0x0A}, {"=410\r", 0, 0x3C}, {"=611\r", 0, 0x14},
      {"=100\r", 0, 0x29},  {"=10\r", 4, 0x77},  {"=\r", 4, 0x77},    {"!1\r", 4, 0x77},
      {"=1011\r", 0, 0x09},
  };
  for (const auto& c : cases) {
    ScriptedMount m;
    m.mount.SetAxisStatus(1, 0x77);
    m.link->responder = Always(c.reply);
    EXPECT_EQ(m.mount.axisProtocol.ReadStatus(1), c.code) << c.reply;
    EXPECT_EQ(m.mount.GetAxisStatus(1), c.word) << c.reply;
    EXPECT_EQ(m.TakeFrames(), ":f2|");
  }
}

TEST(AxisProtocol, PositionIsCountedFrom0x800000) {
  struct Case {
    const char* reply;
    int32_t steps;
  } cases[] = {{"=000080\r", 0}, {"=FFFF7F\r", -1}, {"=10\r", 0x10 - 0x800000}, {"=E80300\r", 1000 - 0x800000}};
  for (const auto& c : cases) {
    ScriptedMount m;
    m.mount.SetFactors(1452951, 100000, 16, 0x030A01);
    m.link->responder = Always(c.reply);
    double angle = 99.0;
    EXPECT_EQ(m.mount.GetAxisPosition(0, angle), 0) << c.reply;
    EXPECT_DOUBLE_EQ(angle, c.steps * (HV::CProtocolHalvorn::kTwoPi / 1452951)) << c.reply;
  }
}

TEST(AxisProtocol, FailedPositionReadKeepsThePreviousValue) {
  ScriptedMount m;
  m.mount.SetFactors(1452951, 100000, 16, 0x030A01);
  m.mount.SetCachedPosition(0, 0.25);
  for (const char* reply : {"", "!\r", "=12ab\r"}) {
    m.link->responder = Always(reply);
    double angle = 0.0;
    EXPECT_EQ(m.mount.GetAxisPosition(0, angle), *reply ? 4 : 100) << reply;
    EXPECT_EQ(angle, 0.25);
  }
}

TEST(AxisProtocol, SuspendedPositionReadsSendNothingAndGotoUsesTheCache) {
  ScriptedMount m;
  m.mount.SetFactors(1452951, 100000, 16, 0x030A01);
  m.mount.brakeDistance[0] = 3500;
  m.mount.gotoHighSpeedThreshold[0] = 10000;
  m.link->responder = Always("=\r");
  m.mount.positionReadsSuspended = true;
  m.mount.SetCachedPosition(0, 0.0);
  EXPECT_EQ(m.mount.axisProtocol.ReadPosition(0), 0);
  EXPECT_EQ(m.TakeFrames(), "");
  // 1000 steps backward: low-speed goto, backward.
  EXPECT_EQ(m.mount.axisProtocol.GotoTarget(0, -1000 * m.mount.protocol.radiansPerStep[0]), 0);
  EXPECT_EQ(m.TakeFrames(), ":G121| :H1E80300| :M1AC0D00| :J1|");
  EXPECT_EQ(m.mount.GetAxisStatus(0), HV::kAxisGotoRunning);
  EXPECT_FALSE(m.mount.GetLastDirection(0));
  EXPECT_FALSE(m.mount.GetLastSpeed(0).HasValue());
  // A goto to where the axis stands sends nothing.
  EXPECT_EQ(m.mount.axisProtocol.GotoTarget(0, 0.0), 0);
  EXPECT_EQ(m.TakeFrames(), "");
  // Nor does one that 'H' cannot carry: NaN, infinities, more than 2^24 - 1 steps.
  for (double target : {std::nan(""), std::numeric_limits<double>::infinity(), 80.0, -80.0})
    EXPECT_EQ(m.mount.axisProtocol.GotoTarget(0, target), 4) << target;
  EXPECT_EQ(m.TakeFrames(), "");
  // 72 radians (about 16.6 million steps) still fits: a high-speed goto.
  EXPECT_EQ(m.mount.axisProtocol.GotoTarget(0, 72.0), 0);
  const std::vector<uint8_t> h = HV::EncodeInt24(m.mount.protocol.AngleToSteps(0, 72.0));
  EXPECT_EQ(m.TakeFrames().substr(0, 17), ":G100| :H1" + Str(h) + "|");
}

// A stop forgets the speed before it is sent; only an accepted stop records 0.
TEST(AxisProtocol, StopRecordsZeroSpeedOnlyWhenAcceptedAndForgetsItOtherwise) {
  ScriptedMount m;
  m.mount.SetLastSpeed(0, 0.01);
  m.link->responder = Always("!\r");
  EXPECT_EQ(m.mount.axisProtocol.StopAxis(0), 4);
  EXPECT_FALSE(m.mount.GetLastSpeed(0).HasValue());
  m.link->responder = Always("=\r");
  EXPECT_EQ(m.mount.axisProtocol.StopAxis(1), 0);
  EXPECT_EQ(m.mount.GetLastSpeed(1).Value(), 0.0);
  m.mount.instantStop = true;
  EXPECT_EQ(m.mount.axisProtocol.StopAxis(0), 0);
  EXPECT_EQ(m.TakeFrames(), ":K1| :K2| :L1|");
}

TEST(MountSettings, OutputLevelGuideRateAndBaudSwitchData) {
  struct Case {
    const char* name;
    std::function<int(CMC_Halvorn&)> op;
    std::string frames;
  } cases[] = {
      {"level 0.5", [](CMC_Halvorn& m) { m.outputLevel.value = 0.5; return m.ApplyOutputLevel(); },
       ":V180| :V280|"},
      {"level 1.7", [](CMC_Halvorn& m) { m.outputLevel.value = 1.7; return m.ApplyOutputLevel(); },
       ":V1FF| :V2FF|"},
      {"level -0.2", [](CMC_Halvorn& m) { m.outputLevel.value = -0.2; return m.ApplyOutputLevel(); },
       ":V100| :V200|"},
      {"level NaN",
       [](CMC_Halvorn& m) {
         m.outputLevel.value = std::nan("");
         return m.ApplyOutputLevel();
       },
       ":V100| :V200|"},
      {"guide 0.6", [](CMC_Halvorn& m) { m.guideRate[0].value = 0.6 * HV::kSiderealRate; return m.ApplyGuideRate(0); },
       ":P12|"},
      {"guide 0.9", [](CMC_Halvorn& m) { m.guideRate[0].value = 0.9 * HV::kSiderealRate; return m.ApplyGuideRate(0); },
       ":P10|"},
      {"guide 0.1", [](CMC_Halvorn& m) { m.guideRate[1].value = 0.1 * HV::kSiderealRate; return m.ApplyGuideRate(1); },
       ":P24|"},
      {"guide default", [](CMC_Halvorn& m) { return m.ApplyGuideRate(0); }, ":P12|"},
      {"feature on", [](CMC_Halvorn& m) { return m.ApplyFeatureSwitch(0); }, ":W1040000|"},
      {"feature off", [](CMC_Halvorn& m) { m.featureSwitch[1].value = false; return m.ApplyFeatureSwitch(1); },
       ":W2050000|"},
      {"baud 9600", [](CMC_Halvorn& m) { return m.SwitchBaudRate(9600); }, ":W10D6000|"},
      {"baud 115200", [](CMC_Halvorn& m) { return m.SwitchBaudRate(115200); }, ":W10D8004|"},
      {"output switch", [](CMC_Halvorn& m) { return m.SetOutputSwitch(true); }, ":O11| :O21|"},
      {"init axes", [](CMC_Halvorn& m) { return m.InitAxes(); }, ":F1| :F2|"},
  };
  for (const auto& c : cases) {
    ScriptedMount m;
    m.link->responder = Always("=\r");
    EXPECT_EQ(c.op(m.mount), 0) << c.name;
    EXPECT_EQ(m.TakeFrames(), c.frames) << c.name;
  }
}

TEST(MountSettings, AppliedOnlyWhenAcceptedAndTheSecondAxisOnlyAfterTheFirst) {
  ScriptedMount m;
  m.link->responder = Always("!\r");
  EXPECT_EQ(m.mount.ApplyGuideRate(0), 4);
  EXPECT_FALSE(m.mount.guideRate[0].applied);
  EXPECT_EQ(m.mount.ApplyOutputLevel(), 4);
  EXPECT_EQ(m.mount.InitAxes(), 4);
  EXPECT_EQ(m.TakeFrames(), ":P12| :V100| :F1|");
  m.link->responder = Always("=\r");
  EXPECT_EQ(m.mount.ApplyGuideRate(0), 0);
  EXPECT_TRUE(m.mount.guideRate[0].applied);
  m.mount.outputLevel.hasValue = false;
  EXPECT_THROW(m.mount.ApplyOutputLevel(), HV::Exception);
}

// The generic mount knows no controller options.
class BareMount : public HV::CMount {
 public:
  int ReservedQuery2() override { return 0; }
  HV::CProtocol* GetProtocol() override { return nullptr; }
  HV::IAxisProtocol* GetAxisProtocol() override { return nullptr; }
  HV::ITrailPointsTracker* GetTrailPointsTracker() override { return nullptr; }
  void ApplyTrackWhenStopped() override {}
  void ClearTrackingAssist() override {}
  HV::Nullable<int> GetTrackingState() override { return {}; }
  void StartTracking() override {}
  void StopTracking() override {}
  bool ShouldTrackWhenAxisStopsSlewing(HV::AXISID) override { return false; }
};

TEST(MountSettings, GenericMountAnswersNotSupported) {
  BareMount m;
  EXPECT_EQ(m.ApplyGuideRate(0), 300);
  EXPECT_EQ(m.ApplyFeatureSwitch(1), 300);
  EXPECT_EQ(m.ApplyOutputLevel(), 300);
  EXPECT_EQ(m.SetOutputSwitch(true), 300);
  EXPECT_FALSE(m.SupportsControllerOptions());
  EXPECT_EQ(m.GetGuideRateError(), 0.0);
  EXPECT_EQ(m.SetAxisPosition(1, 0.5), 0);
  EXPECT_EQ(m.GetCachedPosition(1), 0.5);
  EXPECT_EQ(m.ReservedQuery1(), 0);
  EXPECT_EQ(m.GetAxisStatus(0), HV::kAxisStopped);
  EXPECT_TRUE(m.GetLastDirection(1));
  EXPECT_EQ(m.pitchLimit.max, 1.3089969389957472);
}

TEST(MountSettings, SetAxisPositionSendsStepsFromTheMiddleAndKeepsTheCache) {
  ScriptedMount m;
  m.mount.SetFactors(1452951, 100000, 16, 0x030A01);
  m.link->responder = Always("=\r");
  m.mount.SetCachedPosition(0, 0.125);
  EXPECT_EQ(m.mount.SetAxisPosition(0, 0.0), 0);
  EXPECT_EQ(m.mount.SetAxisPosition(1, -m.mount.protocol.radiansPerStep[1]), 0);
  EXPECT_EQ(m.TakeFrames(), ":E1000080| :E2FFFF7F|");
  EXPECT_EQ(m.mount.GetCachedPosition(0), 0.125);
}

class SouthernSite : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = HV::CObserverLocation::Instance()->Get(); }
  void TearDown() override { HV::CObserverLocation::Instance()->Set(saved_); }
  void SetLatitude(double lat) {
    HV::ObserverSite s = saved_;
    s.latitude = lat;
    HV::CObserverLocation::Instance()->Set(s);
  }
  HV::ObserverSite saved_;
};

TEST_F(SouthernSite, MotionModeCharacters) {
  struct Case {
    double latitude;
    bool forward, high, gotoMode;
    const char* frame;
  } cases[] = {
      {-0.5, true, true, false, ":G132|"},  {0.5, false, false, true, ":G121|"},
      {0.5, true, false, false, ":G110|"},  {0.5, false, true, true, ":G101|"},
      {-0.5, false, false, false, ":G113|"},
  };
  for (const auto& c : cases) {
    SetLatitude(c.latitude);
    ScriptedMount m;
    m.link->responder = Always("=\r");
    EXPECT_EQ(m.mount.SetMotionMode(0, HV::MakeMotionMode(c.forward, c.high, c.gotoMode)), 0);
    EXPECT_EQ(m.TakeFrames(), c.frame);
    const HV::MotionMode cached = m.mount.GetMotionModeCache(0);
    EXPECT_TRUE(cached.valid);
    EXPECT_EQ(cached.forward, c.forward);
  }
}

TEST(UnitConversions, StepsAnglesSpeedsAndPeriods) {
  TestHalvornMount m;
  m.SetFactors(1452951, 100000, 16, 0x030A01);
  const HV::CProtocolHalvorn& p = m.protocol;
  EXPECT_NEAR(p.stepsPerRadian[0], 231244.33, 0.005);
  EXPECT_EQ(p.AngleToSteps(0, M_PI / 180), 4036);
  EXPECT_EQ(p.AngleToSteps(0, -M_PI / 180), -4036);
  EXPECT_EQ(p.SpeedToStepPeriod(0, 0.0), 0);
  EXPECT_EQ(p.StepPeriodToSpeed(0, 0), 0.0);
  // Sidereal: T / (steps per radian x speed) = 100000 / 16.862... = 5930.
  EXPECT_EQ(p.SpeedToStepPeriod(0, HV::kSiderealRate), 5930);
  EXPECT_EQ(p.SpeedToStepPeriod(0, -HV::kSiderealRate), -5930);
  EXPECT_NEAR(p.StepPeriodToSpeed(0, 5930), HV::kSiderealRate, HV::kSiderealRate * 1e-4);
  // Values no conversion can represent saturate instead of wrapping or faulting.
  EXPECT_EQ(p.AngleToSteps(0, std::numeric_limits<double>::infinity()), INT32_MAX);
  EXPECT_EQ(p.AngleToSteps(0, std::nan("")), 0);
  EXPECT_EQ(p.SpeedToStepPeriod(0, 1e-300), INT32_MAX);
  EXPECT_EQ(p.SpeedToStepPeriod(0, std::nan("")), 0);
}

TEST(UnitConversions, SecondAxisFactorsStartAtZero) {
  TestHalvornMount m;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.protocol.stepsPerRadian[i], 0.0);
    EXPECT_EQ(m.protocol.radiansPerStep[i], 0.0);
    EXPECT_EQ(m.protocol.speedFactor[i], 0.0);
    EXPECT_EQ(m.protocol.AngleToSteps(i, 1.0), 0);
    EXPECT_EQ(m.protocol.SpeedToStepPeriod(i, 1.0), 0);
  }
  EXPECT_THROW(m.GetMotorBoardVersion(0), HV::Exception);
}

TEST(UnitConversions, GuideRateError) {
  TestHalvornMount m;
  m.guideRate[0].value = 2.2 * HV::kSiderealRate;  // n = 2: |2.2/3 - 1| vs |2.2/1 - 1|
  EXPECT_NEAR(m.GetGuideRateError(), 1.0 - 2.2 / 3, 1e-12);
}

}  // namespace
}  // namespace mount_test
