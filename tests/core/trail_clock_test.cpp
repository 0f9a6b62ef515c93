// The controller clock's setting over a scripted link on the test clock: the second setting of a
// synchronisation leads by half the measured exchange, measured on the monotonic clock whatever
// the system time does meanwhile; the wait out of the controller's forbidden window ends on
// cancel; controller ticks at the ends of their range convert to host ms without overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/axis_motion_task.h"
#include "core/bytes.h"
#include "core/clock.h"
#include "core/trail_tracker.h"
#include "platform/std/test_time_source.h"
#include "tests/core/mount_fakes.h"

namespace mount_test {
namespace {

using Tracker = HV::CHalvorn_ITrailPointsTracker;

// A host time whose low 16 bits of ms are low, as seconds from a 65536-aligned origin.
constexpr int64_t kAlignedMs = plat::TestTimeSource::kDefaultWallStartMs & ~int64_t{0xFFFF};

// A controller that answers the tick frequency and accepts every clock setting; settings holds
// the ticks of each, and during(n) runs inside the n-th setting's exchange (0 first).
struct ClockRig {
  plat::ScopedTestTime time;
  ScriptedMount m;
  Tracker tracker{&m.mount.protocol, &m.mount};
  HV::CRealClock clock;
  std::vector<int64_t> settings;
  std::function<void(size_t)> during;

  ClockRig(uint32_t ticksPerSecond, int64_t wallStartMs) : time(true, wallStartMs) {
    m.mount.retries = 2;
    m.link->responder = [this, ticksPerSecond](const std::string& f) -> std::string {
      if (f.rfind(":X100", 0) == 0) {
        char b[16];
        std::snprintf(b, sizeof b, "=%08X\r", ticksPerSecond);
        return b;
      }
      if (f.rfind(":X10B", 0) == 0) {
        int64_t ticks = 0;
        EXPECT_TRUE(HV::HexToInt64BE(std::vector<uint8_t>(f.begin() + 5, f.end() - 1), ticks)) << f;
        settings.push_back(ticks);
        if (during) during(settings.size() - 1);
      }
      return "=\r";
    };
  }
};

// One tick per ms, the host time at low bits 0x8000 (far from the forbidden window): the
// first setting carries the host time, the second the time after the first exchange plus half
// of that exchange's duration (truncated). A step of the system time during the exchange moves
// the host time the second setting carries, never the measured duration.
TEST(TrailClockSyncTest, TheSecondSettingLeadsByHalfTheExchangeMeasuredOnTheMonotonicClock) {
  struct Case {
    const char* name;
    int64_t exchangeMs;  // monotonic time the first setting's exchange takes
    int64_t wallStep;    // system time step during it
    int64_t lead;        // second setting minus first, in ticks (= ms)
  };
  const Case cases[] = {
      {"a 40 ms exchange", 40, 0, 40 + 20},
      {"an odd exchange: half truncated", 7, 0, 7 + 3},
      {"the system time set forward meanwhile", 40, 5000, 5000 + 40 + 20},
      {"the system time set back meanwhile", 40, -5000, -5000 + 40 + 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockRig rig(1000, kAlignedMs + 0x8000);
    rig.during = [&](size_t n) {
      if (n != 0) return;
      rig.time->Advance(c.exchangeMs);
      rig.time->StepWall(c.wallStep);
    };
    ASSERT_EQ(rig.tracker.SyncDeviceTime(rig.clock), 0);
    ASSERT_EQ(rig.settings.size(), 2u);
    EXPECT_EQ(rig.settings[0], kAlignedMs + 0x8000);
    EXPECT_EQ(rig.settings[1] - rig.settings[0], c.lead);
  }
}

// A controller reporting one tick per second puts the host time (second 60000 of a 65536-second
// cycle) inside the window: the wait for 9984 ticks is 9984 s, and it ends on cancel with 105
// before any setting.
TEST(TrailClockSyncTest, TheWaitOutOfTheForbiddenWindowEndsOnCancel) {
  const int64_t second = (plat::TestTimeSource::kDefaultWallStartMs / 1000) & ~int64_t{0xFFFF};
  ClockRig rig(1, (second + 60000) * 1000);
  std::vector<unsigned long> sleeps;
  HV::CancelCallback cancel;
  cancel.isCancelled = [] { return false; };
  cancel.sleep = [&](unsigned long ms) {
    sleeps.push_back(ms);
    return true;  // cancelled while asleep
  };
  EXPECT_EQ(rig.tracker.SyncDeviceTime(rig.clock, cancel), HV::kResultCancelled);
  EXPECT_EQ(sleeps, std::vector<unsigned long>{9'984'000});
  EXPECT_TRUE(rig.settings.empty());

  // Not cancelled, the wait ends after the window and both settings follow.
  sleeps.clear();
  cancel.sleep = [&](unsigned long ms) {
    sleeps.push_back(ms);
    rig.time->Advance(static_cast<int64_t>(ms));
    return false;
  };
  EXPECT_EQ(rig.tracker.SyncDeviceTime(rig.clock, cancel), 0);
  EXPECT_EQ(sleeps, std::vector<unsigned long>{9'984'000});
  EXPECT_EQ(rig.settings.size(), 2u);
}

// Halves away from zero; ticks that a reply may carry at the ends of the 64-bit range, with a
// frequency of 1, saturate instead of overflowing the conversion.
TEST(TrailClockSyncTest, TicksToHostMsRoundHalvesAwayAndSaturate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t ticks;
    uint32_t f;
    int64_t ms;
  };
  const Case cases[] = {
      {3, 2000, 2},  {-3, 2000, -2}, {0, 1000, 0},
      {kMax, 1, kMax}, {kMin, 1, kMin}, {kMax, 1000, kMax}, {kMax - 1, 1000, kMax},
      {kMax, 1000000, 9223372036854776},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticks << " ticks at " << c.f << " Hz");
    EXPECT_EQ(Tracker::TicksToMs(c.ticks, c.f), c.ms);
  }

  // The same through a reply: the controller's time read back at the top of the range.
  ClockRig rig(1, kAlignedMs);
  rig.m.link->responder = [](const std::string& f) -> std::string {
    if (f.rfind(":X100", 0) == 0) return "=00000001\r";
    return "=" + std::string(16, '0') + "7FFFFFFFFFFFFFFF\r";
  };
  int64_t ms = 0;
  ASSERT_EQ(rig.tracker.ReadDeviceTime(&ms), 0);
  EXPECT_EQ(ms, kMax);
}

}  // namespace
}  // namespace mount_test
