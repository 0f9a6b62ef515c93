// The connect sequence over an in-memory controller whose answers a test can override per frame:
// the frames in order, what each board version and capability changes, which failures end the
// sequence with which code, the line-speed step and the serial RTS/CTS handshake of the device
// mount.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/mc_halvorn.h"
#include "core/mount_halvorn_az.h"
#include "platform/std/test_time_source.h"
#include "tests/core/mount_fakes.h"

namespace mount_test {
namespace {

// A controller with the simulator's default answers; `override` maps a frame without its CR
// (":a1") to another answer ("" = silence).
struct FakeController {
  std::map<std::string, std::string> override;
  std::string operator()(const std::string& frame) const {
    // The echo test's lone colon: no echo unless overridden.
    const std::string key = frame == ":" ? frame : frame.substr(0, frame.size() - 1);
    if (auto it = override.find(key); it != override.end()) return it->second;
    if (frame == ":") return "";
    switch (frame[1]) {
      case 'e': return "=030A01\r";
      case 'q': return "=000000\r";
      case 'a': return "=972B16\r";
      case 'b': return "=A08601\r";
      case 'g': return "=100000\r";
      case 's': return "=000000\r";
      case 'f': return "=101\r";
      default: return "=\r";
    }
  }
};

struct ConnectRig {
  plat::ScopedTestTime time;
  ScriptedMount m;
  FakeController device;

  explicit ConnectRig(bool singleAxis = true, bool serial = false) : m(serial) {
    m.mount.singleAxis = singleAxis;
    m.mount.echoTestSkip = true;
    m.link->responder = [this](const std::string& f) { return device(f); };
  }
};

const char* const kDeviceSequence =
    ":e1| :q1010000| :P12| :a1| :b1| :g1| :s1| :F1| :F2| :f1| :f2|";

TEST(ConnectSequence, FramesOfTheDeviceConfiguration) {
  ConnectRig rig;
  EXPECT_EQ(rig.m.mount.Initialize(), 0);
  EXPECT_EQ(rig.m.TakeFrames(), kDeviceSequence);
  HV::CMC_Halvorn& m = rig.m.mount;
  EXPECT_EQ(m.protocol.GetBoardVersion(0).Value(), 0x030A01);
  EXPECT_NEAR(m.protocol.stepsPerRadian[0], 231244.33, 0.005);
  EXPECT_EQ(m.protocol.stepsPerRadian[1], 0.0);  // never read on a single-axis mount
  EXPECT_EQ(m.timerFrequency[1], 100000);
  EXPECT_EQ(m.highSpeedRatio[0], 16);
  EXPECT_EQ(m.brakeDistance[1], 3500);
  EXPECT_EQ(m.gotoHighSpeedThreshold[0], static_cast<int>(1452951 / HV::CProtocolHalvorn::kTwoPi * 0.046669541409417));
  EXPECT_EQ(m.gotoHighSpeedThreshold[1], 0);
  EXPECT_TRUE(m.guideRate[0].applied);
  EXPECT_FALSE(m.lineEcho.load());
  EXPECT_EQ(m.GetMotorBoardVersion(0), (std::array<uint8_t, 3>{3, 10, 1}));
  // Both axes reported stopped: the manager records them so.
  EXPECT_EQ(m.taskManager.GetCombinedStatus().Value(), 1);
}

TEST(ConnectSequence, TwoAxisMountAsksBothAxes) {
  ConnectRig rig(false);
  rig.device.override[":q1010000"] = "=011000\r";
  EXPECT_EQ(rig.m.mount.Initialize(), 0);
  EXPECT_EQ(rig.m.TakeFrames(),
            ":e1| :e2| :q1010000| :W1040000| :W2040000| :V100| :V200| :P12| :P22| :a1| :a2| :b1| "
            ":g1| :g2| :s1| :s2| :F1| :F2| :f1| :f2|");
  EXPECT_EQ(rig.m.mount.capabilityFlags.load(), 0x11);
  EXPECT_GT(rig.m.mount.protocol.speedFactor[1], 0.0);
}

TEST(ConnectSequence, OutcomesOfDeviceAnswers) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> answers;
    int code;
    std::string frames;
  } cases[] = {
      {"board 0x80 sets line echo, skips 's', fixes N",
       {{":e1", "=020A80\r"}, {":a1", "=010000\r"}}, 0, ":e1| :q1010000| :P12| :a1| :b1| :g1| :F1| :F2| :f1| :f2|"},
      {"silent 'e'", {{":e1", ""}}, 100, ":e1| :e1|"},
      {"seven hex digits in 'e'", {{":e1", "=020A801\r"}}, 4, ":e1| :e1|"},
      {"lower-case 'e'", {{":e1", "=030a01\r"}}, 4, ":e1| :e1|"},
      {"refused 'q' goes on without 'W' or 'V'", {{":q1010000", "!\r"}}, 0, kDeviceSequence},
      {"garbled 'q' goes on", {{":q1010000", "=01100\r"}}, 0, kDeviceSequence},
      {"silent 'q'", {{":q1010000", ""}}, 100, ":e1| :q1010000|"},
      {"capability bits apply both settings", {{":q1010000", "=0F7000\r"}}, 0,
       ":e1| :q1010000| :W1040000| :V100| :V200| :P12| :a1| :b1| :g1| :s1| :F1| :F2| :f1| :f2|"},
      {"refused feature switch ends it", {{":q1010000", "=010000\r"}, {":W1040000", "!\r"}}, 4,
       ":e1| :q1010000| :W1040000|"},
      {"refused guide rate goes on", {{":P12", "!\r"}}, 0, kDeviceSequence},
      {"silent guide rate ends it", {{":P12", ""}}, 100, ":e1| :q1010000| :P12|"},
      {"zero steps per revolution is malformed", {{":a1", "=000000\r"}}, 4, ":e1| :q1010000| :P12| :a1|"},
      {"zero timer frequency is malformed", {{":b1", "=00\r"}}, 4, ":e1| :q1010000| :P12| :a1| :b1|"},
      {"lower-case 'b'", {{":b1", "=a08601\r"}}, 4, ":e1| :q1010000| :P12| :a1| :b1|"},
      {"refused 's'", {{":s1", "!\r"}}, 4, ":e1| :q1010000| :P12| :a1| :b1| :g1| :s1|"},
      {"silent second 'F'", {{":F2", ""}}, 101, ":e1| :q1010000| :P12| :a1| :b1| :g1| :s1| :F1| :F2|"},
      {"silent second axis status", {{":f2", ""}}, 101, kDeviceSequence},
      {"refused first axis status", {{":f1", "!\r"}}, 4, kDeviceSequence},
      {"short status reply", {{":f1", "=10\r"}}, 4, kDeviceSequence},
  };
  for (const auto& c : cases) {
    ConnectRig rig;
    rig.device.override = c.answers;
    EXPECT_EQ(rig.m.mount.Initialize(), c.code) << c.name;
    EXPECT_EQ(rig.m.TakeFrames(), c.frames) << c.name;
  }
}

TEST(ConnectSequence, BoardIdsThatFixStepsAndAngle) {
  struct Case {
    const char* version;
    int stepsPerRevolution;
    double angle0;
    bool lineEcho;
  } cases[] = {
      {"020A80", 1452951, HV::CMountHalvornAz::kAngleSetting0, true},
      {"010982", 2118424, 0.0017453292519943296, true},
      {"010981", 0x162B97, 0.0017453292519943296, true},
      {"010A81", 0x162B97, HV::CMountHalvornAz::kAngleSetting0, true},
      {"010983", 0x162B97, HV::CMountHalvornAz::kAngleSetting0, true},
      {"01097F", 0x162B97, HV::CMountHalvornAz::kAngleSetting0, false},
  };
  for (const auto& c : cases) {
    plat::ScopedTestTime time;
    auto link = std::make_shared<LinkState>();
    HV::CMountHalvornAz mount;
    mount.singleAxis = true;
    mount.echoTestSkip = true;
    mount.AdoptStream(std::make_unique<ScriptedStream>(link));
    FakeController device;
    device.override[":e1"] = std::string("=") + c.version + "\r";
    device.override[":a1"] = "=972B16\r";  // 1452951 = 0x162B97
    link->responder = device;
    ASSERT_EQ(mount.Initialize(), 0) << c.version;
    EXPECT_NEAR(mount.protocol.stepsPerRadian[0] * HV::CProtocolHalvorn::kTwoPi, c.stepsPerRevolution, 1e-6)
        << c.version;
    EXPECT_EQ(mount.angleSetting[0].load(), c.angle0) << c.version;
    EXPECT_EQ(mount.lineEcho.load(), c.lineEcho) << c.version;
  }
}

TEST(ConnectSequence, HighSpeedRatioZeroConnectsButRefusesHighSpeeds) {
  ConnectRig rig;
  rig.device.override[":g1"] = "=000000\r";
  ASSERT_EQ(rig.m.mount.Initialize(), 0);
  rig.m.TakeFrames();
  HV::CancelCallback none;
  EXPECT_EQ(rig.m.mount.axisProtocol.SetAxisSpeed(0, 200 * HV::kSiderealRate, none), 4);
  EXPECT_EQ(rig.m.TakeFrames(), "");
}

TEST(ConnectSequence, ClosedLinkSendsNothing) {
  ConnectRig rig;
  rig.m.link->open = false;
  EXPECT_EQ(rig.m.mount.Initialize(), 100);
  EXPECT_EQ(rig.m.TakeFrames(), "");
}

TEST(ConnectSequence, EchoTestOnALineThatEchoes) {
  ConnectRig rig(true, true);
  rig.m.mount.echoTestSkip = false;
  rig.device.override[":"] = ":";
  ASSERT_EQ(rig.m.mount.Initialize(), 0);
  EXPECT_TRUE(rig.m.mount.lineEcho.load());
  // The echo test's raw colon comes first; 's' is skipped on an echoing line.
  EXPECT_EQ(rig.m.TakeFrames(), ": :e1| :q1010000| :P12| :a1| :b1| :g1| :F1| :F2| :f1| :f2|");
  // Line probe (CTS stays low: ignore CTS), then the echo test raises and drops RTS.
  const std::vector<std::string> start(rig.m.link->lines.begin(), rig.m.link->lines.begin() + 6);
  EXPECT_EQ(start, (std::vector<std::string>{"CTS", "RTS1", "CTS", "RTS0", "RTS1", "RTS0"}));
  EXPECT_TRUE(rig.m.mount.ctsIgnore.load());
}

TEST(ConnectSequence, LineSpeedStep) {
  struct Case {
    const char* name;
    bool deviceFast;       // the controller already speaks 115200
    bool acceptsSwitch;
    int finalBaud;
    std::string frames;
  } cases[] = {
      {"already fast", true, true, 115200, ":e1| :q1010000|"},
      {"switched", false, true, 115200, ":e1| :W10D8004| :e1| :q1010000|"},
      {"refuses the switch", false, false, 9600, ":e1| :W10D8004| :e1| :q1010000|"},
  };
  for (const auto& c : cases) {
    plat::ScopedTestTime time;
    ScriptedMount m(true);
    m.mount.singleAxis = true;
    m.mount.echoTestSkip = true;
    m.link->baud = 9600;
    bool fast = c.deviceFast;
    FakeController device;
    m.link->responder = [&](const std::string& f) -> std::string {
      if ((m.link->baud == 115200) != fast) return "";  // the other speed reads as noise
      if (f == ":W10D8004\r") {
        if (!c.acceptsSwitch) return "!\r";
        fast = true;
        return "=\r";
      }
      return device(f);
    };
    m.mount.retries = 0;
    ASSERT_EQ(m.mount.Initialize(), 0) << c.name;
    EXPECT_EQ(m.link->baud, c.finalBaud) << c.name;
    EXPECT_EQ(m.TakeFrames().substr(0, c.frames.size()), c.frames) << c.name;
  }
}

// The device mount's handshake around each attempt on a serial link.
TEST(DeviceMountHandshake, CtsHighAtAllThreeReadsSkipsTheAttempt) {
  plat::ScopedTestTime time;
  auto link = std::make_shared<LinkState>();
  HV::CMountHalvornAz mount;
  mount.AdoptStream(std::make_unique<ScriptedSerialStream>(link));
  link->responder = Always("=000080\r");
  mount.ctsIgnore = false;
  mount.retries = 1;

  link->cts = {true, true, true, true, true, true};
  EXPECT_EQ(mount.Conv({1, 'j', {}}, nullptr), 101);
  EXPECT_TRUE(link->frames.empty());
  EXPECT_EQ(link->lines, std::vector<std::string>(6, "CTS"));
  EXPECT_EQ(time->SleptMs(), 40);  // two 10 ms waits per attempt

  link->lines.clear();
  link->cts = {true, true, true, true, false};  // the second attempt finds CTS low at its 2nd read
  EXPECT_EQ(mount.Conv({0, 'j', {}}, nullptr), 0);
  EXPECT_EQ(link->frames.size(), 1u);
  EXPECT_EQ(link->lines, (std::vector<std::string>{"CTS", "CTS", "CTS", "CTS", "CTS", "RTS1", "RTS0", "RTS0"}));
}

TEST(DeviceMountHandshake, IgnoredCtsAndNonSerialLinks) {
  plat::ScopedTestTime time;
  auto link = std::make_shared<LinkState>();
  HV::CMountHalvornAz mount;
  EXPECT_TRUE(mount.ctsIgnore.load());  // until the connect sequence probes the line
  EXPECT_EQ(mount.modeValue, 2);
  EXPECT_EQ(mount.angleSetting[1].load(), HV::CMountHalvornAz::kAngleSetting1);
  EXPECT_EQ(mount.GetTrailPointsTracker(), nullptr);
  mount.AdoptStream(std::make_unique<ScriptedSerialStream>(link));
  link->responder = Always("!\r");
  link->ctsDefault = true;
  EXPECT_EQ(mount.Conv({0, 'K', {}}, nullptr), 4);
  // RTS up for the command, down at the lead byte and at the attempt's end; CTS never read.
  EXPECT_EQ(link->lines, (std::vector<std::string>{"RTS1", "RTS0", "RTS0"}));

  auto plain = std::make_shared<LinkState>();
  HV::CMountHalvornAz udpLike;
  udpLike.ctsIgnore = false;
  udpLike.AdoptStream(std::make_unique<ScriptedStream>(plain));
  plain->responder = Always("=\r");
  EXPECT_EQ(udpLike.Conv({0, 'K', {}}, nullptr), 0);
}

}  // namespace
}  // namespace mount_test
