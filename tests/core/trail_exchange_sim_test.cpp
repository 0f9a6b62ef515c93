// The trail tracker's extended exchanges against the simulator: the exact frame of each one,
// the tick frequency asked once, the controller-clock setting with its snap and its waits, a
// refused setting taken as success, and malformed or refused replies.
#include <functional>

#include "core/bytes.h"
#include "core/trail_senders.h"
#include "trail_sim_fixture.h"

namespace {

using trail_test::Hex16;
using trail_test::TrailOnSim;
using HV::TrailPoint;

constexpr int64_t kPointMs = 1767225600040;  // a point time; 0x000647484620DC40 ticks at 1 MHz

struct TrailExchange : TrailOnSim {};

TEST_F(TrailExchange, EachExchangeSendsItsExactFrame) {
  Start();
  uint32_t f = 0;
  ASSERT_EQ(Tracker().GetTickFrequency(&f), 0);
  EXPECT_EQ(f, 1000000u);
  EXPECT_EQ(Frames(), (std::vector<std::string>{":X10006\r"}));

  const TrailPoint at{Steps(0, 2312), Steps(1, -115622)};
  const TrailPoint sidereal{HV::kSiderealRate, -HV::kSiderealRate};
  HV::CAbsoluteTrailPointMount points(&Tracker());
  HV::CDifferentialTrailPointsSender differential(&Tracker(), nullptr);
  int free = -1;
  struct Case {
    const char* name;
    std::function<int()> run;
    std::vector<std::string> frames;
  };
  const std::vector<Case> cases = {
      {"point", [&] { return points.SendPoint(kPointMs, at, {}, nullptr, nullptr, &free); },
       {":X10E000647484620DC4000000908FFFE3C5A\r"}},
      {"point with speeds",
       [&] { return points.SendPoint(kPointMs + 1, at, sidereal, nullptr, nullptr, &free); },
       {":X10D000647484620E02800000908FFFE3C5A00004373FFFFBC8D\r"}},
      {"free-slot query", [&] { return points.QueryFreeSpace(false, &free); },
       {":X10E" + std::string(32, '0') + "\r"}},
      {"free-slot query with speeds", [&] { return points.QueryFreeSpace(true, &free); },
       {":X10D" + std::string(48, '0') + "\r"}},
      {"positions and time", [&] { return Tracker().ReadPositionsAndTime(nullptr, nullptr); },
       {":X10F00000000\r"}},
      {"positions", [&] { return Tracker().ExchangePositions(at, nullptr); },
       {":X10A00000908FFFE3C5A\r"}},
      {"trail start time", [&] { return Tracker().SetTrailStartTime(kPointMs); },
       {":X10C000647484620DC40\r"}},
      // Low bits 0xDC40 lie in the window the device must never be set into: snapped down.
      {"device time", [&] { return Tracker().SetDeviceTime(kPointMs); },
       {":X10B000647484620D900\r"}},
      {"begin a difference stream", [&] { return Tracker().BeginDifferentialTrail(at, 250000); },
       {":X10700000908FFFE3C5A0003D090\r"}},
      {"arm it", [&] { return Tracker().PrepareDifferentialStream(); }, {":X10503\r"}},
      // Differences (1, -1) and (2, 0): the header carries the count and the checksum, the block
      // follows raw on its own datagram.
      {"difference block",
       [&] {
         const HV::TrailStepTable steps = {{0, 0}, {1, -1}, {3, -1}};
         return differential.SendDifferences(steps, 1, 3, nullptr, &free);
       },
       {":X1080002FFFF0003\r", std::string("\x01\x00\xFF\xFF\x02\x00\x00\x00", 8)}},
      // The free-slot query: an empty header; its second reply is read without a command.
      {"difference free-slot query",
       [&] { return differential.SendDifferences({}, 0, 0, nullptr, &free); },
       {":X108" + std::string(12, '0') + "\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->clearLog();
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(Frames(), c.frames);
  }
  // The block's two differences are queued (the query after it saw them).
  EXPECT_EQ(free, 512 - 2);
}

TEST_F(TrailExchange, RepliesAreDecodedIntoAnglesTimeAndFreeSlots) {
  Start();
  sim->setAxisPosition(1, 2312);
  sim->setAxisPosition(2, -115622);
  TrailPoint got;
  ASSERT_EQ(Tracker().ExchangePositions({0, 0}, &got), 0);
  EXPECT_EQ(got, (TrailPoint{Steps(0, 2312), Steps(1, -115622)}));

  int64_t deviceMs = 0;
  ASSERT_EQ(Tracker().ReadPositionsAndTime(&got, &deviceMs), 0);
  EXPECT_EQ(got, (TrailPoint{Steps(0, 2312), Steps(1, -115622)}));
  EXPECT_EQ(deviceMs, HV::CHalvorn_ITrailPointsTracker::TicksToMs(sim->trail().ticksNow, 1000000));

  // A point in the future is queued: the reply carries the positions (also cached by the mount),
  // the controller time and one slot less.
  HV::CAbsoluteTrailPointMount points(&Tracker());
  int free = 0;
  int64_t controllerMs = 0;
  ASSERT_EQ(points.SendPoint(deviceMs + 60000, {0, 0}, {}, &got, &controllerMs, &free), 0);
  EXPECT_EQ(free, 511);
  EXPECT_EQ(controllerMs, deviceMs);
  EXPECT_EQ(mount->GetCachedPosition(0), Steps(0, 2312));
  EXPECT_EQ(mount->GetCachedPosition(1), Steps(1, -115622));
  EXPECT_EQ(sim->trail().points.size(), 1u);
}

TEST_F(TrailExchange, TheTickFrequencyIsAskedOnceAndAFailedAskIsRepeated) {
  Start();
  tracker_sim::FaultRule refuse;
  refuse.match.letter = 'X';
  refuse.match.xSub = 0x00;
  refuse.action = tracker_sim::FaultAction::Refuse;
  sim->addRule(refuse);
  int64_t ms = 0;
  EXPECT_EQ(Tracker().ReadDeviceTime(&ms), 4);
  EXPECT_EQ(Tracker().ReadDeviceTime(&ms), 0);
  EXPECT_EQ(Tracker().ReadDeviceTime(&ms), 0);
  EXPECT_EQ(Frames(), (std::vector<std::string>{":X10F00000000\r", ":X10006\r", ":X10F00000000\r",
                                                ":X10006\r", ":X10F00000000\r"}));
}

TEST_F(TrailExchange, DeviceTimeSnapsOutOfTheForbiddenLowBitsAndARefusalCountsAsSuccess) {
  tracker_sim::Config cfg;
  cfg.constants.tickFrequency = 1000;  // one tick per ms
  Start(cfg);
  struct Case {
    int64_t ms;
    int64_t ticks;
  };
  const Case cases[] = {{55552, 0xD900}, {55553, 0xD900}, {60543, 0xD900}, {60544, 0x10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    sim->clearLog();
    EXPECT_EQ(Tracker().SetDeviceTime(c.ms), 0);
    EXPECT_EQ(FramesWith(":X10B"), (std::vector<std::string>{":X10B" + Hex16(c.ticks) + "\r"}));
  }
  EXPECT_EQ(sim->counters().forbiddenTimeSettings, 0);

  tracker_sim::FaultRule refuse;
  refuse.match.letter = 'X';
  refuse.match.xSub = 0x0B;
  refuse.count = 0;
  refuse.action = tracker_sim::FaultAction::Refuse;
  sim->addRule(refuse);
  EXPECT_EQ(Tracker().SetDeviceTime(1000), 0);
  HV::CRealClock clock;
  EXPECT_EQ(Tracker().SyncDeviceTime(clock), 0);
  sim->clearRules();

  // Silence is a failure.
  tracker_sim::FaultRule drop;
  drop.match.letter = 'X';
  drop.count = 0;
  sim->addRule(drop);
  EXPECT_EQ(Tracker().SetDeviceTime(1000), 100);
}

TEST_F(TrailExchange, ClockSyncWaitsOutTheForbiddenWindowAndLeavesTheClocksAgreeing) {
  // The host's time sits at low bits 0xE000 (one tick per ms): the sync sleeps the 9984 ticks of
  // the window once, then sets the clock twice without a snap.
  TrailOnSim& f = *this;
  tracker_sim::Config cfg;
  cfg.constants.tickFrequency = 1000;
  const int64_t wall = (plat::TestTimeSource::kDefaultWallStartMs & ~int64_t{0xFFFF}) + 0xE000;
  f.Start(cfg, true, wall);
  const int sleepsBefore = (*f.time)->SleepCalls();
  HV::CRealClock clock;
  ASSERT_EQ(f.Tracker().SyncDeviceTime(clock), 0);
  EXPECT_GE((*f.time)->SleptMs(), 9984);
  EXPECT_GT((*f.time)->SleepCalls(), sleepsBefore);
  const auto settings = f.FramesWith(":X10B");
  ASSERT_EQ(settings.size(), 2u);
  for (const auto& s : settings) {
    int64_t ticks = 0;
    ASSERT_TRUE(HV::HexToInt64BE(std::vector<uint8_t>(s.begin() + 5, s.end() - 1), ticks)) << s;
    EXPECT_LE(ticks & 0xFFFF, 0xD900) << s;
  }
  EXPECT_EQ(f.sim->counters().forbiddenTimeSettings, 0);
  int64_t deviceMs = 0;
  ASSERT_EQ(f.Tracker().ReadDeviceTime(&deviceMs), 0);
  EXPECT_NEAR(static_cast<double>(deviceMs), static_cast<double>(HV::GetTickMs()), 2.0);
}

TEST_F(TrailExchange, MalformedRepliesGiveFour) {
  Start();
  uint32_t f = 0;
  ASSERT_EQ(Tracker().GetTickFrequency(&f), 0);
  const std::string good = "=" + std::string(16, '0') + "00000000000A0000\r";  // 34 bytes
  struct Case {
    const char* name;
    uint8_t sub;
    std::string reply;
  };
  const Case cases[] = {
      {"0F of 33 bytes", 0x0F, good.substr(0, 32) + "\r"},
      {"0F of 35 bytes", 0x0F, good.substr(0, 33) + "0\r"},
      {"0F with a lower-case digit", 0x0F, "=" + std::string(16, '0') + "00000000000a0000\r"},
      {"0F refused", 0x0F, "!1\r"},
      {"0A of 18 bytes", 0x0A, "=00000001,0000002\r"},
      {"0A with a bad digit", 0x0A, "=0000000G,00000002\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracker_sim::FaultRule replace;
    replace.match.letter = 'X';
    replace.match.xSub = c.sub;
    replace.action = tracker_sim::FaultAction::Replace;
    replace.bytes.assign(c.reply.begin(), c.reply.end());
    sim->clearRules();
    sim->addRule(replace);
    int64_t ms = 0;
    TrailPoint p;
    if (c.sub == 0x0F)
      EXPECT_EQ(Tracker().ReadPositionsAndTime(&p, &ms), 4);
    else
      EXPECT_EQ(Tracker().ExchangePositions({0, 0}, &p), 4);
  }
  // A well-formed one with the time read back.
  sim->clearRules();
  tracker_sim::FaultRule replace;
  replace.match.letter = 'X';
  replace.match.xSub = 0x0F;
  replace.action = tracker_sim::FaultAction::Replace;
  replace.bytes.assign(good.begin(), good.end());
  sim->addRule(replace);
  int64_t ms = 0;
  ASSERT_EQ(Tracker().ReadPositionsAndTime(nullptr, &ms), 0);
  EXPECT_EQ(ms, 0xA0000 / 1000);
}

}  // namespace
