// The device mount against the in-process simulator, over loopback UDP and over a
// pseudo-terminal: the connect sequence for both firmware profiles, silent axes, the slewing
// commands as the device receives them, and refused, malformed, cut, oversized and late replies.
// Time runs on the virtual clock, which the simulator follows too; only the links' read
// time-outs are real, and short. Run inside the loopback-only network namespace.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/mount_halvorn_az.h"
#include "core/stream_comm.h"
#include "platform/std/test_time_source.h"
#include "sim/simulator.h"

namespace mount_test {
namespace {

using tracker_sim::FaultAction;
using tracker_sim::FaultRule;
using tracker_sim::GarbleKind;

constexpr double kSid = HV::kSiderealRate;
// Read time-outs: generous where every reply comes (never waited out), short where the test
// waits for silence.
constexpr int kTimeoutMs = 400;
constexpr int kShortTimeoutMs = 100;

enum class LinkKind { Udp, Pty };

class DeviceMountOnSim : public ::testing::TestWithParam<LinkKind> {
 protected:
  plat::ScopedTestTime time;  // first in, last out: the simulator's threads run on it
  std::unique_ptr<tracker_sim::Simulator> sim;
  std::unique_ptr<HV::CMountHalvornAz> mount;

  void TearDown() override {
    mount.reset();
    sim.reset();
  }

  // Starts the simulator and opens the mount as the device object does (single axis, no echo
  // test); UDP gets the connector's two retries, the serial link none.
  void Start(tracker_sim::Config config = {}, int timeoutMs = kTimeoutMs) {
    config.pty = GetParam() == LinkKind::Pty;
    // The simulator follows the test clock, so its stop ramp and held-back replies move with it.
    config.clock = std::shared_ptr<plat::ITimeSource>(&*time, [](plat::ITimeSource*) {});
    sim = std::make_unique<tracker_sim::Simulator>(config);
    sim->start();
    mount = std::make_unique<HV::CMountHalvornAz>();
    mount->singleAxis = true;
    mount->echoTestSkip = true;
    if (GetParam() == LinkKind::Udp) {
      HV::UDPStreamCommParam p;
      p.host = "127.0.0.1";
      p.port = sim->udpPort();
      p.timeoutMs = timeoutMs;
      mount->Open(p);
      mount->retries = 2;
    } else {
      HV::SerialStreamCommParam p;
      p.portName = sim->ptyPath();
      p.baudRate = 115200;
      p.timeoutMs = timeoutMs;
      mount->Open(p);
      mount->retries = 0;
    }
    ASSERT_TRUE(mount->stream && mount->stream->IsOpen());
  }
  int Attempts() const { return GetParam() == LinkKind::Udp ? 3 : 1; }

  // The frames the simulator received since the last call, CR shown as '|'.
  std::string Received() {
    std::string out;
    for (const auto& e : sim->log()) {
      if (e.dir != tracker_sim::LogDir::Received) continue;
      std::string f(e.bytes.begin(), e.bytes.end());
      for (char& c : f)
        if (c == '\r') c = '|';
      out += (out.empty() ? "" : " ") + f;
    }
    sim->clearLog();
    return out;
  }
  // A frame repeated n times.
  static std::string Times(const std::string& frame, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + frame;
    return out;
  }
  // Repeated status polls folded into one.
  static std::string FoldPolls(std::string s) {
    for (size_t i; (i = s.find(":f1| :f1|")) != std::string::npos;) s.erase(i, 5);
    return s;
  }
  int Speed(double v) {
    HV::CancelCallback none;
    return mount->GetAxisProtocol()->SetAxisSpeed(0, v, none);
  }
};

INSTANTIATE_TEST_SUITE_P(Links, DeviceMountOnSim, ::testing::Values(LinkKind::Udp, LinkKind::Pty),
                         [](const auto& info) { return info.param == LinkKind::Udp ? "Udp" : "Pty"; });

TEST_P(DeviceMountOnSim, ConnectSequenceForBothFirmwareProfiles) {
  struct Case {
    tracker_sim::Profile profile;
    std::array<uint8_t, 3> version;
  } cases[] = {{tracker_sim::Profile::V3_10, {3, 10, 1}}, {tracker_sim::Profile::V3_9, {3, 9, 10}}};
  for (const auto& c : cases) {
    tracker_sim::Config config;
    config.profile = c.profile;
    Start(config);
    ASSERT_EQ(mount->Initialize(), 0);
    EXPECT_EQ(Received(), ":e1| :q1010000| :P12| :a1| :b1| :g1| :s1| :F1| :F2| :f1| :f2|");
    EXPECT_EQ(mount->GetMotorBoardVersion(0), c.version);
    EXPECT_NEAR(mount->protocol.stepsPerRadian[0], 231244.33, 0.005);
    EXPECT_EQ(mount->taskManager.GetCombinedStatus().Value(), 1);
    EXPECT_TRUE(sim->axis(1).initialised);
    EXPECT_EQ(sim->axis(1).guideRate.value_or('?'), '2');
    // The line probe found no CTS on either link: the handshake never waits for it.
    EXPECT_TRUE(mount->ctsIgnore.load());
    TearDown();
  }
}

TEST_P(DeviceMountOnSim, SilentFirstAxisFailsWith100AfterTwoTries) {
  Start({}, kShortTimeoutMs);
  sim->setSilentAxis(1);
  EXPECT_EQ(mount->Initialize(), 100);
  EXPECT_EQ(Received(), Times(":e1|", 2 * Attempts()));
  EXPECT_EQ(time->SleptMs() >= 200, true);  // the pause between the two tries
}

TEST_P(DeviceMountOnSim, SilentSecondAxisFailsWith101) {
  Start({}, kShortTimeoutMs);
  sim->setSilentAxis(2);
  EXPECT_EQ(mount->Initialize(), 101);
  EXPECT_EQ(Received(), ":e1| :q1010000| :P12| :a1| :b1| :g1| :s1| :F1| " + Times(":F2|", Attempts()));
}

TEST_P(DeviceMountOnSim, SilentSecondAxisStatusStillMarksTheFirstStopped) {
  Start({}, kShortTimeoutMs);
  FaultRule silentStatus;
  silentStatus.match.letter = 'f';
  silentStatus.match.axis = '2';
  silentStatus.count = 0;
  sim->addRule(silentStatus);
  EXPECT_EQ(mount->Initialize(), 101);
  HV::Nullable<long> recorded0, recorded1;
  mount->taskManager.VisitAxisTask(0, [&](HV::CAxisMotionTask*, HV::Nullable<long> s) { recorded0 = s; });
  mount->taskManager.VisitAxisTask(1, [&](HV::CAxisMotionTask*, HV::Nullable<long> s) { recorded1 = s; });
  EXPECT_EQ(recorded0.Value(), 1);
  EXPECT_FALSE(recorded1.HasValue());
}

TEST_P(DeviceMountOnSim, SlewingCommandsStartChangeReverseStop) {
  Start();
  ASSERT_EQ(mount->Initialize(), 0);
  Received();

  ASSERT_EQ(Speed(48 * kSid), 0);
  EXPECT_EQ(Received(), ":f1| :G110| :I17C0000| :J1|");
  EXPECT_EQ(sim->axis(1).motion, tracker_sim::Motion::Running);
  const double v48 = sim->axis(1).velocity;
  EXPECT_NEAR(v48, 100000.0 / 124, 0.01);  // timer ticks per second / ticks per step

  ASSERT_EQ(Speed(24 * kSid), 0);  // same mode: the period alone
  EXPECT_EQ(Received(), ":I1F70000|");  // 247 ticks per step
  EXPECT_NEAR(sim->axis(1).velocity, 100000.0 / 247, 0.01);

  ASSERT_EQ(Speed(-48 * kSid), 0);  // reversal: stop, wait for the ramp, new mode
  EXPECT_EQ(FoldPolls(Received()), ":f1| :K1| :f1| :G111| :I17C0000| :J1|");
  EXPECT_TRUE(sim->axis(1).backward);
  EXPECT_LT(sim->axis(1).velocity, 0);

  ASSERT_EQ(Speed(0.0), 0);
  EXPECT_EQ(Received(), ":K1|");
  EXPECT_NE(sim->axis(1).motion, tracker_sim::Motion::Running);

  // High speed while the axis is still on its stop ramp: stopped again, then the new mode.
  ASSERT_EQ(Speed(1000 * kSid), 0);
  EXPECT_EQ(FoldPolls(Received()), ":f1| :K1| :f1| :G130| :I1750000| :J1|");
  EXPECT_TRUE(sim->axis(1).highSpeed);
}

TEST_P(DeviceMountOnSim, PositionAfterMoving) {
  Start();
  ASSERT_EQ(mount->Initialize(), 0);
  sim->setAxisPosition(1, -4036);
  double angle = 0;
  ASSERT_EQ(mount->GetAxisPosition(0, angle), 0);
  EXPECT_NEAR(angle, -4036 / 231244.33, 1e-6);
  ASSERT_EQ(mount->SetAxisPosition(0, 0.0), 0);
  EXPECT_EQ(sim->axis(1).position, 0.0);
  ASSERT_EQ(mount->GetAxisProtocol()->GotoTarget(0, M_PI / 180), 0);
  EXPECT_EQ(sim->axis(1).gotoDistance, 4036u);
  EXPECT_EQ(sim->axis(1).brakeDistance, 3500u);
}

// Each bad reply to 'j' gives its code; the next clean conversation reads the true position,
// never a leftover of the bad one.
TEST_P(DeviceMountOnSim, BadRepliesGiveTheirCodesAndLeaveTheLinkClean) {
  auto rule = [](FaultAction action) {
    FaultRule r;
    r.match.letter = 'j';
    r.count = 0;
    r.action = action;
    return r;
  };
  auto garble = [&](GarbleKind kind) {
    FaultRule r = rule(FaultAction::Garble);
    r.garble = kind;
    return r;
  };
  auto replace = [&](const std::string& bytes) {
    FaultRule r = rule(FaultAction::Replace);
    r.bytes.assign(bytes.begin(), bytes.end());
    return r;
  };
  FaultRule duplicate = rule(FaultAction::Duplicate);
  duplicate.copies = 3;
  FaultRule late = rule(FaultAction::Delay);
  late.ms = 30;
  struct Case {
    const char* name;
    FaultRule rule;
    int code;
  } cases[] = {
      {"refused", rule(FaultAction::Refuse), 4},
      {"lower-case digits", garble(GarbleKind::LowerHex), 4},
      {"one digit short", garble(GarbleKind::Short), 4},
      {"one digit long", garble(GarbleKind::Long), 4},
      {"line feed after the CR", garble(GarbleKind::Trailing), 0},
      {"no reply", rule(FaultAction::DropReply), 100},
      {"request lost", rule(FaultAction::DropRequest), 100},
      {"reply three more times", duplicate, 0},
      {"cut reply", replace("=BC0A"), 100},
      {"oversized reply", replace("=" + std::string(80, '0') + "\r"), 100},
      {"endless noise", replace(std::string(300, '#') + "=BC0A80\r"), 100},
      {"lead byte after bearable noise", replace(std::string(60, '#') + "=BC0A80\r"), 0},
      {"late reply", late, 100},
  };
  Start({}, kShortTimeoutMs);
  ASSERT_EQ(mount->Initialize(), 0);
  sim->setAxisPosition(1, 0xABC);  // 'j' answers =BC0A80
  const double expected = 0xABC / 231244.33;
  for (const auto& c : cases) {
    const tracker_sim::RuleId id = sim->addRule(c.rule);
    mount->SetCachedPosition(0, 7.0);
    double angle = 0;
    EXPECT_EQ(mount->GetAxisPosition(0, angle), c.code) << c.name;
    EXPECT_NEAR(angle, c.code == 0 ? expected : 7.0, 1e-6) << c.name;
    sim->removeRule(id);
    // Let anything held back go out (virtual time), then ask again. The simulator's thread sends
    // it when it next looks at the clock: wait until it has, so it is on the line, not on its way.
    time->Advance(100);
    if (c.rule.action == FaultAction::Delay) {
      ASSERT_TRUE(sim->waitForLog(
          [](const tracker_sim::LogEntry& e) {
            return e.dir == tracker_sim::LogDir::Sent && e.note.find("delayed") != std::string::npos;
          },
          std::chrono::seconds(5)))
          << c.name;
    }
    EXPECT_EQ(mount->GetAxisPosition(0, angle), 0) << c.name;
    EXPECT_NEAR(angle, expected, 1e-6) << c.name;
    EXPECT_EQ(mount->GetAxisProtocol()->ReadStatus(0), 0) << c.name;
    EXPECT_EQ(mount->GetAxisStatus(0), 0x09) << c.name;
  }
}

}  // namespace
}  // namespace mount_test
