// Motor-controller commands of the device model: the connect transcript, status replies, motion,
// 'W' values and the handling of malformed frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/sim/model_fixture.h"

namespace tracker_sim::testing {
namespace {

struct Exchange {
  std::string frame;
  std::string reply;
};

void RunScript(ModelDriver& d, const std::vector<Exchange>& script) {
  for (const Exchange& e : script) {
    EXPECT_EQ(d.Send(e.frame), e.reply) << "frame " << e.frame;
  }
}

// The connect sequence of the application on the default profile, as the device receives it.
TEST(ModelCommands, HandshakeTranscript) {
  ModelDriver d;
  RunScript(d, {
                   {":e1\r", "=030A01\r"},
                   {":q1010000\r", "=000000\r"},
                   {":P12\r", "=\r"},
                   {":a1\r", "=972B16\r"},
                   {":b1\r", "=A08601\r"},
                   {":g1\r", "=100000\r"},
                   {":s1\r", "=000000\r"},
                   {":F1\r", "=\r"},
                   {":F2\r", "=\r"},
                   {":f1\r", "=101\r"},
                   {":f2\r", "=101\r"},
               });
  // Name: one register per 'C'/'n' pair up to the 0 byte; "TRACKER-SIM" costs 12 reads.
  std::string name;
  int reads = 0;
  for (int addr = 144; addr <= 175; ++addr) {
    const int b = d.Read(addr);
    ++reads;
    ASSERT_GE(b, 0);
    if (b == 0) break;
    name += static_cast<char>(b);
  }
  EXPECT_EQ(name, "TRACKER-SIM");
  EXPECT_EQ(reads, 12);
  // Status: idle, 12.34 V, 0 photos, 4.98 V.
  EXPECT_EQ(d.Read(0), 0);
  EXPECT_EQ(d.ReadInt(4, 2), 1234);
  EXPECT_EQ(d.ReadInt(28, 2), 498);
  EXPECT_EQ(d.ReadInt(16, 4), 0);
  // Connection mark.
  RunScript(d, {{":C16C00\r", "=\r"}, {":N101\r", "=\r"}});
  EXPECT_EQ(d.model.counters().connectMarks, 1);
  // Disconnect with Wi-Fi left on.
  RunScript(d, {{":C17000\r", "=\r"}, {":N101\r", "=\r"}});
  EXPECT_EQ(d.model.counters().disconnectMarks, 1);
  EXPECT_TRUE(d.model.WifiOn());
}

TEST(ModelCommands, VersionFollowsProfileAndOverride) {
  ModelConfig cfg;
  cfg.profile = Profile::V3_9;
  ModelDriver d(cfg);
  EXPECT_EQ(d.Send(":e1\r"), "=03090A\r");
  d.model.setProfile(Profile::V3_10);
  EXPECT_EQ(d.Send(":e1\r"), "=030A01\r");
  DeviceConstants c;
  c.version = 0x010601;
  c.capabilityDigits = "011000";
  d.model.setConstants(c);
  EXPECT_EQ(d.Send(":e2\r"), "=010601\r");
  EXPECT_EQ(d.Send(":q1010000\r"), "=011000\r");
}

// The status examples, with the host's status word for each (bits of the received characters).
TEST(ModelCommands, StatusExamples) {
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    std::string reply;
    int word;
  };
  const Case cases[] = {
      {"power-on", {}, "=100\r", 0x29},
      {"stopped after F", {":F1\r"}, "=101\r", 0x09},
      {"forward low-speed slew running", {":F1\r", ":G110\r", ":I1AA1700\r", ":J1\r"}, "=111\r", 0x0A},
      {"backward high-speed goto running", {":F1\r", ":G101\r", ":H1A08601\r", ":J1\r"}, "=611\r", 0x14},
  };
  for (const Case& c : cases) {
    ModelDriver d;
    for (const std::string& f : c.setup) ASSERT_EQ(d.Send(f), "=\r") << c.what << " " << f;
    const std::string r = d.Send(":f1\r");
    EXPECT_EQ(r, c.reply) << c.what;
    ASSERT_EQ(r.size(), 5u);
    // The host's decoding of the three characters.
    const int c1 = r[1], c2 = r[2], c3 = r[3];
    int word = 0;
    if ((c2 & 1) == 0) word |= 0x01;
    else word |= (c1 & 1) ? 0x02 : 0x04;
    if ((c1 & 2) == 0) word |= 0x08;
    if (c1 & 4) word |= 0x10;
    if ((c3 & 1) == 0) word |= 0x20;
    EXPECT_EQ(word, c.word) << c.what;
  }
}

TEST(ModelCommands, PositionReportsOffsetAndWraps) {
  ModelDriver d;
  EXPECT_EQ(d.Send(":j1\r"), "=000080\r");
  EXPECT_EQ(d.Send(":E1FFFF7F\r"), "=\r");   // 0x7FFFFF - 0x800000 = -1
  EXPECT_EQ(d.Send(":j1\r"), "=FFFF7F\r");
  EXPECT_DOUBLE_EQ(d.model.axis(1).position, -1.0);
  EXPECT_EQ(d.Send(":E2000000\r"), "=\r");    // lowest position
  EXPECT_DOUBLE_EQ(d.model.axis(2).position, -8388608.0);
  EXPECT_EQ(d.Send(":j2\r"), "=000000\r");
  d.model.setAxisPosition(1, 8388608.0);     // one past the top wraps to 0x000000
  EXPECT_EQ(d.Send(":j1\r"), "=000000\r");
}

// A slew runs at T / period steps per second (x ratio at high speed); 'K' ramps down over 250 ms
// and covers v x 0.25 / 2 more steps.
TEST(ModelCommands, SlewAndStopRamp) {
  ModelDriver d;
  ASSERT_EQ(d.Send(":G110\r"), "=\r");
  ASSERT_EQ(d.Send(":I1221700\r"), "=\r");   // 5922 = 0x1722 ticks per step
  ASSERT_EQ(d.Send(":J1\r"), "=\r");
  d.Advance(10000);
  const double v = 100000.0 / 5922.0;
  EXPECT_NEAR(d.model.axis(1).position, v * 10.0, 1e-6) << "expected " << v * 10.0;
  ASSERT_EQ(d.Send(":K1\r"), "=\r");
  d.Advance(100);
  EXPECT_EQ(d.Send(":f1\r"), "=110\r") << "still on its ramp";
  d.Advance(200);
  EXPECT_EQ(d.Send(":f1\r"), "=100\r");
  const double expected = v * 10.0 + v * 0.25 / 2;
  EXPECT_NEAR(d.model.axis(1).position, expected, 1e-6) << "expected " << expected;

  // High speed multiplies by the ratio; backward runs negative.
  ModelDriver h;
  ASSERT_EQ(h.Send(":G131\r"), "=\r");
  ASSERT_EQ(h.Send(":I1640000\r"), "=\r");   // period 100
  ASSERT_EQ(h.Send(":J1\r"), "=\r");
  h.Advance(1000);
  EXPECT_NEAR(h.model.axis(1).position, -100000.0 / 100 * 16, 1e-6);
  ASSERT_EQ(h.Send(":L1\r"), "=\r");
  EXPECT_EQ(h.Send(":f1\r"), "=700\r") << "'L' stops at once";
}

TEST(ModelCommands, SpeedChangeInPlaceAndModeRules) {
  ModelDriver d;
  ASSERT_EQ(d.Send(":G110\r"), "=\r");
  EXPECT_EQ(d.Send(":J1\r"), "!2\r") << "slew without a period";
  EXPECT_EQ(d.Send(":I1000000\r"), "!1\r") << "period 0";
  ASSERT_EQ(d.Send(":I1E80300\r"), "=\r");   // 1000
  ASSERT_EQ(d.Send(":J1\r"), "=\r");
  d.Advance(1000);
  EXPECT_NEAR(d.model.axis(1).position, 100.0, 1e-9);
  EXPECT_EQ(d.Send(":I1F40100\r"), "=\r");   // 500: the running slew takes it at once
  EXPECT_EQ(d.Send(":J1\r"), "=\r") << "J to a running axis changes nothing";
  d.Advance(1000);
  EXPECT_NEAR(d.model.axis(1).position, 300.0, 1e-9);
  EXPECT_EQ(d.Send(":G110\r"), "=\r") << "same mode while running";
  EXPECT_EQ(d.Send(":G111\r"), "!2\r") << "another mode while running";
  EXPECT_EQ(d.Send(":E1E80380\r"), "=\r");   // +1000 while running: motion goes on from there
  d.Advance(1000);
  EXPECT_NEAR(d.model.axis(1).position, 1200.0, 1e-9);
}

// A slew on its stop ramp still reports running, so a host whose mode cache the stop cleared takes
// it for a running low-speed slew and sends only 'I' and 'J': the axis runs on at the new period.
// A goto on its ramp is not restarted by 'J'.
TEST(ModelCommands, SlewOnItsStopRampRestartsWithIAndJ) {
  ModelDriver d;
  ASSERT_EQ(d.Send(":G110\r"), "=\r");
  ASSERT_EQ(d.Send(":I1E80300\r"), "=\r");   // 1000: 100 steps per second
  ASSERT_EQ(d.Send(":J1\r"), "=\r");
  d.Advance(1000);
  ASSERT_EQ(d.Send(":K1\r"), "=\r");
  d.Advance(100);
  ASSERT_EQ(d.Send(":f1\r"), "=110\r") << "a forward low-speed slew, running";
  ASSERT_EQ(d.Send(":I1F40100\r"), "=\r");   // 500: 200 steps per second
  ASSERT_EQ(d.Send(":J1\r"), "=\r");
  const double at = d.model.axis(1).position;
  d.Advance(1000);
  EXPECT_EQ(d.Send(":f1\r"), "=110\r");
  EXPECT_NEAR(d.model.axis(1).position, at + 200.0, 1e-9);

  ModelDriver g;
  g.Send(":G120\r");
  g.Send(":H1A08601\r");
  g.Send(":J1\r");
  g.Advance(1000);
  g.Send(":K1\r");
  g.Advance(100);
  EXPECT_EQ(g.Send(":J1\r"), "=\r");
  g.Advance(200);
  EXPECT_EQ(g.Send(":f1\r"), "=000\r") << "the goto ramps to rest";
}

// A goto moves H steps at the goto speed of its class and stops exactly on its target.
TEST(ModelCommands, GotoStopsOnTarget) {
  struct Case {
    std::string mode;
    double distance;
    double expected;
    int64_t runMs;
  };
  const Case cases[] = {
      {":G120\r", 1000, 1000, 600},     // low-speed goto, 2158.4 steps/s: 0.46 s
      {":G121\r", 1000, -1000, 600},    // backward
      {":G100\r", 20000, 20000, 1600},  // high-speed goto, 13722.3 steps/s: 1.46 s
      {":G120\r", 0, 0, 100},           // H = 0 moves nothing
  };
  for (const Case& c : cases) {
    ModelDriver d;
    const int h = static_cast<int>(c.distance);
    char data[16];
    std::snprintf(data, sizeof data, ":H1%02X%02X%02X\r", h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF);
    ASSERT_EQ(d.Send(c.mode), "=\r");
    ASSERT_EQ(d.Send(data), "=\r");
    ASSERT_EQ(d.Send(":M1AC0D00\r"), "=\r");
    ASSERT_EQ(d.Send(":J1\r"), "=\r");
    d.Advance(c.runMs);
    EXPECT_DOUBLE_EQ(d.model.axis(1).position, c.expected) << c.mode << " H " << c.distance;
    EXPECT_EQ(d.Send(":f1\r")[2], '0') << c.mode << " stopped";
  }
  // Interrupted by 'K', a goto ramps down like a slew and keeps its mode.
  ModelDriver d;
  d.Send(":G120\r");
  d.Send(":H1A08601\r");
  d.Send(":J1\r");
  d.Advance(1000);
  const double v = 0.0093339082818834 * 1452951 / 6.283185307179586;
  EXPECT_NEAR(d.model.axis(1).position, v, 1e-6);
  d.Send(":K1\r");
  d.Advance(300);
  EXPECT_NEAR(d.model.axis(1).position, v + v * 0.125, 1e-6);
  EXPECT_EQ(d.Send(":f1\r"), "=000\r");
}

TEST(ModelCommands, FeatureValues) {
  ModelDriver d;
  EXPECT_EQ(d.Send(":W1040000\r"), "=\r");
  EXPECT_EQ(d.model.axis(1).featureSwitch, std::optional<bool>(true));
  EXPECT_EQ(d.Send(":W2050000\r"), "=\r");
  EXPECT_EQ(d.model.axis(2).featureSwitch, std::optional<bool>(false));
  EXPECT_EQ(d.Send(":W10D8004\r"), "=\r");
  EXPECT_EQ(d.model.counters().lastBaud, 115200u);
  EXPECT_EQ(d.Send(":W10D6000\r"), "=\r");
  EXPECT_EQ(d.model.counters().lastBaud, 9600u);
  EXPECT_EQ(d.Send(":W1070000\r"), "!1\r");
  EXPECT_EQ(d.Send(":V1FF\r"), "=\r");
  EXPECT_EQ(d.model.axis(1).outputLevel, std::optional<uint8_t>(255));
  EXPECT_EQ(d.Send(":O21\r"), "=\r");
  EXPECT_EQ(d.Send(":P14\r"), "=\r");
  EXPECT_EQ(d.Send(":P15\r"), "!1\r");
  EXPECT_TRUE(d.model.WifiOn());
  // Wi-Fi off: answered first, then silent for the hold (real time), then back.
  EXPECT_EQ(d.Send(":W10C0100\r"), "=\r");
  EXPECT_FALSE(d.model.WifiOn());
  EXPECT_EQ(d.model.wifi().reason, WifiOffReason::Command);
  d.AdvanceReal(59999);
  EXPECT_FALSE(d.model.WifiOn());
  d.AdvanceReal(1);
  EXPECT_TRUE(d.model.WifiOn());
}

TEST(ModelCommands, WifiOffHoldPermanentUntilSwitchedOn) {
  ModelDriver d;
  Timings t;
  t.wifiOffHoldMs = -1;
  d.model.setTimings(t);
  EXPECT_EQ(d.Send(":W10C0100\r", Link::Pty), "=\r") << "over the serial link just the same";
  d.AdvanceReal(10000000);
  EXPECT_FALSE(d.model.WifiOn());
  EXPECT_EQ(d.Send(":e1\r", Link::Pty), "=030A01\r") << "the serial link keeps working";
  d.model.setWifi(true);
  EXPECT_TRUE(d.model.WifiOn());
  d.model.setWifi(false);
  EXPECT_EQ(d.model.wifi().reason, WifiOffReason::Library);
}

TEST(ModelCommands, StuckAxisKeepsReportingRunning) {
  ModelDriver d;
  d.model.setStuckAxis(2, true);
  EXPECT_EQ(d.Send(":K2\r"), "=\r");
  EXPECT_EQ(d.Send(":f2\r"), "=110\r");
  d.Advance(10000);
  EXPECT_EQ(d.Send(":f2\r"), "=110\r");
  d.model.setStuckAxis(2, false);
  EXPECT_EQ(d.Send(":f2\r"), "=100\r");
}

// Anything malformed gets a refusal or no reply; nothing crashes and nothing changes.
TEST(ModelCommands, MalformedFramesRefusedOrIgnored) {
  const std::string overlong = ":j1" + std::string(2000, 'A') + "\r";
  struct Case {
    std::string frame;
    std::string reply;
  };
  const Case cases[] = {
      {"", ""},
      {"e1\r", ""},                 // no ':'
      {":e1", ""},                  // no CR
      {":e1\r:e1\r", ""},           // two frames in one
      {":\r", "!0\r"},              // no letter
      {":e\r", "!0\r"},             // no axis digit
      {":e3\r", "!0\r"},            // axis digit other than 1 or 2
      {":Z1\r", "!0\r"},            // unknown letter
      {":a1X\r", "!1\r"},           // data on a letter without data
      {":E1abcdef\r", "!1\r"},      // lower-case hex
      {":E1ABCDE\r", "!1\r"},       // wrong length
      {":G14\r", "!1\r"},           // direction digit out of range
      {":q1000000\r", "!1\r"},      // 'q' other than 1
      {":C19a00\r", "!1\r"},        // lower-case address
      {":C2FFFF\r", "!1\r"},        // register command on axis 2
      {":n2\r", "!1\r"},
      {":N2FF\r", "!1\r"},
      {":N1f\r", "!1\r"},
      {":X2000\r", "!1\r"},         // 'X' on axis 2
      {":X199\r", "!0\r"},          // unknown sub-command
      {":X1\r", "!1\r"},            // no sub-command
      {":X1000\r", "!1\r"},         // 0x00 with wrong data
      {":X10006x\r", "!1\r"},
      {":X10f00000000\r", "!1\r"},  // lower-case sub-command
      {overlong, "!1\r"},
      {std::string(":e1\0\r", 5), "!1\r"},
  };
  for (const Case& c : cases) {
    ModelDriver d;
    EXPECT_EQ(d.Send(c.frame), c.reply) << "frame of " << c.frame.size() << " bytes: " << c.frame.substr(0, 20);
    EXPECT_EQ(d.Send(":f1\r"), "=100\r");
    EXPECT_EQ(d.Send(":j1\r"), "=000080\r");
    EXPECT_EQ(d.model.SelectedRegister(), 0);
  }
  ModelDriver d;
  d.Send("junk");
  EXPECT_EQ(d.note, "ignored");
}

}  // namespace
}  // namespace tracker_sim::testing
