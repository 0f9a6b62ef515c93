// The mount's own operations over an in-memory controller: both positions with cancellation,
// the aligned position through the alt-azimuth aligner, and stopping both axes and waiting.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/mount_halvorn_az.h"
#include "platform/std/test_time_source.h"
#include "tests/core/mount_fakes.h"

namespace mount_test {
namespace {

// A device mount over a scripted link: 'j' answers from per-axis scripts, 'f' from a queue.
struct ModelRig {
  plat::ScopedTestTime time;
  std::shared_ptr<LinkState> link = std::make_shared<LinkState>();
  HV::CMountHalvornAz mount;
  std::string position[2] = {"=000080\r", "=000080\r"};
  std::deque<std::string> status;

  ModelRig() {
    mount.AdoptStream(std::make_unique<ScriptedStream>(link));
    for (int i = 0; i < 2; ++i) {
      mount.protocol.stepsPerRadian[i] = 1452951 / HV::CProtocolHalvorn::kTwoPi;
      mount.protocol.radiansPerStep[i] = HV::CProtocolHalvorn::kTwoPi / 1452951;
    }
    link->responder = [this](const std::string& f) -> std::string {
      if (f[1] == 'j') return position[f[2] == '1' ? 0 : 1];
      if (f[1] != 'f') return "=\r";
      if (status.empty()) return "=101\r";
      std::string s = status.front();
      status.pop_front();
      return s;
    };
  }
  std::string Frames() {
    std::string out;
    for (std::string f : link->frames) {
      f.back() = '|';
      out += (out.empty() ? "" : " ") + f;
    }
    link->frames.clear();
    return out;
  }
};

TEST(MountModel, BothPositionsStopAtTheFirstFailureOrCancellation) {
  ModelRig rig;
  rig.position[0] = "=E80380\r";  // 1000 steps
  rig.position[1] = "=18FC7F\r";  // -1000 steps
  const double step = HV::CProtocolHalvorn::kTwoPi / 1452951;
  double p[2] = {0, 0};
  HV::CancelCallback none;
  EXPECT_EQ(rig.mount.GetAxisPositions(p, none), 0);
  EXPECT_NEAR(p[0], 1000 * step, 1e-12);
  EXPECT_NEAR(p[1], -1000 * step, 1e-12);
  EXPECT_EQ(rig.Frames(), ":j1| :j2|");

  rig.position[0] = "";
  EXPECT_EQ(rig.mount.GetAxisPositions(p, none), 100);
  EXPECT_EQ(rig.Frames(), ":j1|");
  EXPECT_NEAR(p[0], 1000 * step, 1e-12);  // the cached value

  int asked = 0;
  HV::CancelCallback secondTime{[&asked] { return ++asked == 2; }, nullptr};
  rig.position[0] = "=000080\r";
  EXPECT_EQ(rig.mount.GetAxisPositions(p, secondTime), 105);
  EXPECT_EQ(rig.Frames(), ":j1|");
  EXPECT_EQ(p[0], 0.0);
}

TEST(MountModel, AlignedPositionGoesThroughTheAligner) {
  ModelRig rig;
  rig.position[0] = "=E80380\r";
  rig.position[1] = "=A00F81\r";  // 0x810FA0 - 0x800000 = 69536 steps, about 17.2 degrees
  HV::U_ASTRO_COORD sky;
  ASSERT_EQ(rig.mount.GetAlignedPosition(sky), 0);
  EXPECT_EQ(sky.kind, HV::COORD_HA_DEC_APPARENT);
  const double axis[2] = {rig.mount.GetCachedPosition(0), rig.mount.GetCachedPosition(1)};
  double expected[2];
  rig.mount.aligner->AxisToSky(axis, expected, true);
  EXPECT_EQ(sky.first, expected[0]);
  EXPECT_EQ(sky.second, expected[1]);

  rig.position[1] = "!\r";
  EXPECT_EQ(rig.mount.GetAlignedPosition(sky), 4);
}

TEST(MountModel, StopBothAndWaitPollsUntilBothStand) {
  ModelRig rig;
  rig.status = {"=111\r", "=101\r", "=111\r", "=101\r", "=101\r", "=101\r"};
  HV::CancelCallback none;
  EXPECT_EQ(rig.mount.GetAxisProtocol()->StopBothAndWait(none), 0);
  EXPECT_EQ(rig.Frames(), ":K1| :K2| :f1| :f2| :f1| :f2| :f1| :f2|");
  EXPECT_EQ(rig.time->SleptMs(), 400);

  rig.status.assign(10, "=111\r");
  int sleeps = 0;
  HV::CancelCallback cancel{nullptr, [&sleeps](unsigned long) { return ++sleeps == 2; }};
  EXPECT_EQ(rig.mount.GetAxisProtocol()->StopBothAndWait(cancel), 105);
  EXPECT_EQ(rig.Frames(), ":K1| :K2| :f1| :f2| :f1| :f2|");
}

}  // namespace
}  // namespace mount_test
