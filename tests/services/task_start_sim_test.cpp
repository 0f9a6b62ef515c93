// Task start, read-back and stop against the simulated tracker, byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/clock.h"
#include "tests/services/sim_device_fixture.h"

namespace svc_test {
namespace {

constexpr double kSiderealDegPerSec = 7.292115845221407e-05 / std::numbers::pi * 180.0;
// One motor step of the simulated tracker (1452951 steps per turn), in degrees.
constexpr double kStepDeg = 360.0 / 1452951;

RegisterWrites Bytes4(uint16_t reg, uint32_t v) {
  RegisterWrites w;
  for (int k = 0; k < 4; ++k) w.push_back({static_cast<uint16_t>(reg + k), static_cast<uint8_t>(v >> (8 * k))});
  return w;
}
RegisterWrites Concat(std::initializer_list<RegisterWrites> parts) {
  RegisterWrites w;
  for (const auto& p : parts) w.insert(w.end(), p.begin(), p.end());
  return w;
}

// The gate read and the 'N' bytes of the start, from the simulator's log.
RegisterTraffic StartTraffic(const std::vector<std::string>& frames) { return Traffic(frames); }

void ExpectReadBack(const TaskParams& got, const TaskParams& want, double speedTolerance) {
  EXPECT_EQ(got.startTimeMs, want.startTimeMs);
  EXPECT_EQ(got.wifiOffOnRun, want.wifiOffOnRun);
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.clockwise, want.clockwise);
  EXPECT_DOUBLE_EQ(got.framePeriod, want.framePeriod);
  EXPECT_EQ(got.photoCount, want.photoCount);
  EXPECT_NEAR(got.frameAngle, want.frameAngle, kStepDeg);
  EXPECT_DOUBLE_EQ(got.exposure, want.exposure);
  EXPECT_DOUBLE_EQ(got.value64, want.value64);
  EXPECT_NEAR(got.speed, want.speed, speedTolerance);
  EXPECT_EQ(got.swing, want.swing);
  EXPECT_EQ(got.swingRange, std::trunc(want.swingRange));
  EXPECT_EQ(got.dithering, want.dithering);
  EXPECT_NEAR(got.ditherRange, want.ditherRange, kStepDeg);
  EXPECT_NEAR(got.effectivePeriod, want.effectivePeriod, 0.01);
}

using TaskStart = SimDevice;

TEST_F(TaskStart, AstrophotographyOnFirmware310WritesEachRegisterInOrder) {
  StartSim(tracker_sim::Profile::V3_10);
  auto d = Connected();
  int fired = 0;
  d->StatusChanged.AddListener([&] { ++fired; });

  TaskParams t;
  t.mode = TaskMode::Astrophotography;
  t.clockwise = true;
  t.framePeriod = 32;
  t.exposure = 30;
  t.photoCount = 20;
  t.speed = kSiderealDegPerSec;
  t.dithering = true;
  t.ditherRange = 0.5;
  t.effectivePeriod = EffectiveFramePeriod(t);
  const uint32_t now = static_cast<uint32_t>(HV::GetTickMs());
  ASSERT_EQ(d->StartTask(t), 0);

  const uint32_t start = now + 500;
  const RegisterTraffic traffic = StartTraffic(Frames());
  EXPECT_EQ(traffic.reads, std::vector<uint16_t>{32});  // the gate, once
  EXPECT_EQ(traffic.writes, Concat({{{72, 0}},
                                    Bytes4(48, 32000),
                                    Bytes4(64, 0),
                                    {{56, 0}},
                                    {{40, 0}},
                                    Bytes4(36, 5930),  // step period at the sidereal rate
                                    Bytes4(44, 300),
                                    Bytes4(52, 20),
                                    Bytes4(68, 0),
                                    {{416, 1}},
                                    Bytes4(440, 2018),  // half a degree in steps
                                    Bytes4(76, start),
                                    {{32, 1}}}));
  EXPECT_EQ(sim_->task().mode, 1);
  EXPECT_EQ(sim_->counters().starts, 1);
  EXPECT_EQ(fired, 1);
  TaskParams held = t;
  held.startTimeMs = start;
  EXPECT_EQ(d->GetTaskParams().Value(), held);
  EXPECT_EQ(d->GetStatus().Value().state, 1);
  EXPECT_EQ(d->GetStatus().Value().shotsTaken, 0);

  TaskParams back;
  ASSERT_EQ(d->ReadTaskParams(&back), 0);
  EXPECT_EQ(fired, 2);
  ExpectReadBack(back, held, kSiderealDegPerSec * 1e-4);
  EXPECT_EQ(d->GetTaskParams().Value(), back);
}

TEST_F(TaskStart, TimelapseOnFirmware39WritesSecondsAndNoDithering) {
  StartSim(tracker_sim::Profile::V3_9);
  auto d = Connected();

  TaskParams t;
  t.mode = TaskMode::RegularTimelapse;
  t.wifiOffOnRun = true;
  t.clockwise = false;
  t.framePeriod = 10;
  t.effectivePeriod = 10;
  t.exposure = 2.5;
  t.photoCount = 300;
  t.speed = 0.05;
  t.frameAngle = 0.5;
  t.swing = true;
  t.swingRange = 30.7;
  t.dithering = true;  // kept in the record, never sent to this firmware
  t.ditherRange = 1;
  const uint32_t now = static_cast<uint32_t>(HV::GetTickMs());
  ASSERT_EQ(d->StartTask(t), 0);

  const uint32_t start = now + 500;
  EXPECT_EQ(StartTraffic(Frames()).writes, Concat({{{72, 1}},
                                                   Bytes4(48, 10),
                                                   Bytes4(64, 0),
                                                   Bytes4(60, 30),
                                                   {{56, 1}},
                                                   {{40, 1}},
                                                   Bytes4(36, 496),
                                                   Bytes4(44, 25),
                                                   Bytes4(52, 300),
                                                   Bytes4(68, 2018),
                                                   Bytes4(76, start),
                                                   {{32, 2}}}));
  EXPECT_TRUE(d->GetTaskParams().Value().dithering);

  sim_->clearLog();
  TaskParams back;
  ASSERT_EQ(d->ReadTaskParams(&back), 0);
  for (uint16_t r : Traffic(Frames()).reads) EXPECT_TRUE(r < 416) << r;  // no dithering read
  TaskParams want = t;
  want.startTimeMs = start;
  want.dithering = false;
  want.ditherRange = 0;
  ExpectReadBack(back, want, 0.05 * 2e-3);
  ASSERT_EQ(d->StopTask(), 0);  // Wi-Fi comes back at the stop
}

TEST_F(TaskStart, ReadBackReadsDitheringForAstrophotographyOnFirmware310Only) {
  // Registers of a running task as a device holds them: 32 s frames of 30 s exposures at the
  // sidereal step period, dithering on over 2018 steps (half a degree).
  struct Case {
    tracker_sim::Profile profile;
    int32_t mode;
    uint8_t reg416;
    bool reads416, reads440, dithering;
  } cases[] = {
      {tracker_sim::Profile::V3_10, 1, 1, true, true, true},
      {tracker_sim::Profile::V3_10, 1, 5, true, true, true},    // any non-zero byte is on
      {tracker_sim::Profile::V3_10, 1, 0, true, false, false},  // off: no range is read
      {tracker_sim::Profile::V3_10, 2, 1, false, false, false},
      {tracker_sim::Profile::V3_10, 4, 1, false, false, false},
      {tracker_sim::Profile::V3_9, 1, 1, false, false, false},
  };
  for (const auto& c : cases) {
    const bool fw310 = c.profile == tracker_sim::Profile::V3_10;
    SCOPED_TRACE(testing::Message() << (fw310 ? "3.10" : "3.9") << " mode " << c.mode << " reg416 "
                                    << int(c.reg416));
    StartSim(c.profile);
    auto d = Connected();
    sim_->poke(0, static_cast<uint8_t>(c.mode));
    sim_->pokeInt(36, 5930, 4);
    sim_->pokeInt(44, 300, 4);
    sim_->pokeInt(48, fw310 ? 32000 : 32, 4);
    sim_->poke(416, c.reg416);
    sim_->pokeInt(440, 2018, 4);
    sim_->clearLog();

    TaskParams back;
    ASSERT_EQ(d->ReadTaskParams(&back), 0);
    const std::vector<uint16_t> reads = Traffic(Frames()).reads;
    const auto readsAny = [&](uint16_t first, uint16_t last) {
      for (uint16_t r : reads)
        if (r >= first && r <= last) return true;
      return false;
    };
    EXPECT_EQ(readsAny(416, 416), c.reads416);
    EXPECT_EQ(readsAny(440, 443), c.reads440);
    EXPECT_EQ(reads.back(), 79);  // the start time still comes last
    EXPECT_EQ(back.dithering, c.dithering);
    EXPECT_DOUBLE_EQ(back.framePeriod, 32);
    if (c.dithering) {
      EXPECT_NEAR(back.ditherRange, 0.5, kStepDeg);
      // The simulator's worked example: a 119.67 s move over the range gives 63.667 s frames.
      EXPECT_NEAR(back.effectivePeriod, 63.667, 1e-3);
    } else {
      EXPECT_EQ(back.ditherRange, 0);
      EXPECT_EQ(back.effectivePeriod, back.framePeriod);
    }
  }
}

TEST_F(TaskStart, ReadBackTakesEachRegisterAtItsWidthAndSign) {
  StartSim(tracker_sim::Profile::V3_9);
  auto d = Connected();
  sim_->pokeInt(0, 0x0102, 4);           // a device that leaves register 1 set: mode 258
  sim_->poke(72, 5);                     // flags: any non-zero byte is on
  sim_->poke(40, 2);                     // direction: any non-zero byte is anticlockwise
  sim_->poke(56, 5);
  sim_->pokeInt(48, 0xFFFFFFF6u, 4);     // unsigned seconds on this firmware
  sim_->pokeInt(60, 0x80000000u, 4);     // unsigned whole degrees
  sim_->pokeInt(44, static_cast<uint32_t>(-25), 4);    // signed tenths
  sim_->pokeInt(64, static_cast<uint32_t>(-150), 4);   // signed hundredths
  sim_->pokeInt(68, static_cast<uint32_t>(-4036), 4);  // signed steps
  sim_->pokeInt(76, 0xFFFFFFF0u, 4);     // unsigned host milliseconds
  sim_->pokeInt(52, static_cast<uint32_t>(-3), 4);

  TaskParams back;
  ASSERT_EQ(d->ReadTaskParams(&back), 0);
  EXPECT_EQ(back.mode, 258);
  EXPECT_TRUE(back.wifiOffOnRun);
  EXPECT_FALSE(back.clockwise);
  EXPECT_TRUE(back.swing);
  EXPECT_EQ(back.framePeriod, 4294967286.0);
  EXPECT_EQ(back.swingRange, 2147483648.0);
  EXPECT_DOUBLE_EQ(back.exposure, -2.5);
  EXPECT_DOUBLE_EQ(back.value64, -1.5);
  EXPECT_NEAR(back.frameAngle, -4036 * kStepDeg, 1e-9);
  EXPECT_EQ(back.startTimeMs, 0xFFFFFFF0u);
  EXPECT_EQ(back.photoCount, -3);

  // The status read takes register 0 as one byte.
  DeviceStatus s;
  ASSERT_EQ(d->ReadStatus(&s), 0);
  EXPECT_EQ(s.state, 2);

  bool autoRun = false;
  sim_->poke(412, 5);
  ASSERT_EQ(d->ReadAutoRunTask(autoRun), 0);
  EXPECT_TRUE(autoRun);
}

TEST_F(TaskStart, OnlyShootingModesAreStarted) {
  StartSim();
  auto d = Connected();
  for (int32_t mode : {0, 5, 257, -1}) {
    TaskParams t;
    t.mode = mode;
    EXPECT_EQ(d->StartTask(t), 4) << mode;
  }
  EXPECT_TRUE(Frames().empty());
  EXPECT_FALSE(d->GetTaskParams().HasValue());
}

TEST_F(TaskStart, StartTimeWrapsWithTheCounter) {
  StartSim();
  auto d = Connected();
  const int64_t wall = HV::GetTickMs();
  time_->StepWall((((wall >> 32) + 1) << 32 | 0xFFFFFED8) - wall);  // 2^32 - 296 on the counter
  TaskParams t;
  t.mode = TaskMode::AstroTimelapse;
  ASSERT_EQ(d->StartTask(t), 0);
  EXPECT_EQ(d->GetTaskParams().Value().startTimeMs, 204u);
  EXPECT_EQ(sim_->peekInt(76, 4), 204u);
}

TEST_F(TaskStart, StopWritesFourZeroBytesAndShowsIdle) {
  StartSim();
  auto d = Connected();
  int fired = 0;
  d->StatusChanged.AddListener([&] { ++fired; });
  TaskParams t;
  t.mode = TaskMode::LongTimelapse;
  t.framePeriod = 60;
  ASSERT_EQ(d->StartTask(t), 0);
  const TaskParams held = d->GetTaskParams().Value();
  sim_->clearLog();

  tracker_sim::FaultRule refuse;
  refuse.match.letter = 'N';
  refuse.match.reg = 34;
  refuse.action = tracker_sim::FaultAction::Refuse;
  sim_->addRule(refuse);
  EXPECT_EQ(d->StopTask(), 4);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(d->GetStatus().Value().state, 3);

  sim_->clearLog();
  ASSERT_EQ(d->StopTask(), 0);
  EXPECT_EQ(Traffic(Frames()).writes, Bytes4(32, 0));
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(d->GetStatus().Value().state, 0);
  EXPECT_EQ(d->GetStatus().Value().shotsTaken, 0);
  EXPECT_EQ(d->GetTaskParams().Value(), held);  // the last task's record stays
  EXPECT_EQ(sim_->task().mode, 0);

  CLVMDevice fresh;  // no status held: the stop still announces itself
  fresh.GetMount()->Open(Param());
  fresh.GetMount()->retries = 2;
  int freshFired = 0;
  fresh.StatusChanged.AddListener([&] { ++freshFired; });
  ASSERT_EQ(fresh.StopTask(), 0);
  EXPECT_EQ(freshFired, 1);
  EXPECT_FALSE(fresh.GetStatus().HasValue());
}

TEST_F(TaskStart, HandshakeReadsTheRunningTaskBeforeTheConnectionMark) {
  StartSim();
  TaskParams t;
  t.mode = TaskMode::Astrophotography;
  t.clockwise = true;
  t.framePeriod = 60;
  t.exposure = 45;
  t.photoCount = 0;
  t.speed = kSiderealDegPerSec;
  t.effectivePeriod = 60;
  TaskParams held;
  {
    auto first = Connected();
    ASSERT_EQ(first->StartTask(t), 0);
    held = first->GetTaskParams().Value();
  }
  sim_->advance(400);
  sim_->clearLog();
  auto d = Open();
  ASSERT_EQ(d->Handshake(), 0);
  ASSERT_TRUE(d->GetTaskParams().HasValue());
  ExpectReadBack(d->GetTaskParams().Value(), held, kSiderealDegPerSec * 1e-4);
  EXPECT_EQ(d->GetStatus().Value().state, 1);

  const std::vector<std::string> frames = Frames();
  const RegisterTraffic traffic = Traffic(frames);
  EXPECT_EQ(traffic.writes, (RegisterWrites{{108, 1}}));
  ASSERT_FALSE(traffic.reads.empty());
  EXPECT_EQ(traffic.reads.back(), 79);  // the start time's last byte, then the mark
  EXPECT_EQ(frames.back(), ":N101\r");

  // An idle device: no task register is read and no record is held.
  ASSERT_EQ(d->StopTask(), 0);
  sim_->clearLog();
  auto idle = Open();
  ASSERT_EQ(idle->Handshake(), 0);
  EXPECT_FALSE(idle->GetTaskParams().HasValue());
  for (uint16_t r : Traffic(Frames()).reads) EXPECT_TRUE(r <= 29 || (r >= 144 && r <= 175)) << r;
}

}  // namespace
}  // namespace svc_test
