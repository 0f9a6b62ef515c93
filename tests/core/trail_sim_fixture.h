// A two-axis device mount connected to the in-process simulator over loopback UDP (run through
// scripts/netns.sh), with the host's time on the test clock; the simulator is handed the same
// test clock, so the controller clock and the host clock agree after a synchronisation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/mount_halvorn_az.h"
#include "core/trail_tracker.h"
#include "platform/std/dispatcher.h"
#include "platform/std/test_time_source.h"
#include "sim/simulator.h"
#include "sim_mount.h"
#include "wait_until.h"

namespace trail_test {

using core_test::WaitUntil;

struct TrailOnSim : ::testing::Test {
  std::optional<plat::ScopedTestTime> time;
  plat::QueueDispatcher dispatcher;
  std::unique_ptr<tracker_sim::Simulator> sim;
  std::unique_ptr<HV::CMountHalvornAz> mount;

  TrailOnSim() { plat::SetDispatcher(&dispatcher); }
  ~TrailOnSim() override {
    mount.reset();
    if (sim) sim->stop();
    dispatcher.Pump();
    plat::SetDispatcher(nullptr);
  }

  // Starts the clock and the simulator and connects as the device object does, both axes.
  void Start(tracker_sim::Config cfg = {}, bool autoClock = true,
             int64_t wallStartMs = plat::TestTimeSource::kDefaultWallStartMs, int timeoutMs = 200) {
    time.emplace(autoClock, wallStartMs);
    // The simulator runs on the same test clock (not owned: the fixture keeps it).
    cfg.clock = std::shared_ptr<plat::ITimeSource>(&**time, [](plat::ITimeSource*) {});
    cfg.constants.stopRampMs = 20;
    sim = std::make_unique<tracker_sim::Simulator>(cfg);
    sim->start();
    core_test::ConnectMountOnSim(mount, *sim, timeoutMs, /*singleAxis=*/false);
  }

  HV::CHalvorn_ITrailPointsTracker& Tracker() { return mount->trailTracker; }

  // An axis angle that is exactly this many motor steps.
  double Steps(int axis, int steps) const { return steps * mount->protocol.radiansPerStep[axis]; }

  std::vector<std::string> Frames() const {
    std::vector<std::string> out;
    for (const auto& e : sim->log())
      if (e.dir == tracker_sim::LogDir::Received) out.emplace_back(e.bytes.begin(), e.bytes.end());
    return out;
  }
  // Received frames that start with prefix.
  std::vector<std::string> FramesWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& f : Frames())
      if (f.rfind(prefix, 0) == 0) out.push_back(f);
    return out;
  }
};

// 16 hex digits, most significant first.
inline std::string Hex16(int64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
  return b;
}
inline std::string Hex8(int32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

// Hands the tracker a trail the test owns.
class RefSource final : public HV::ITrailPointsSource {
 public:
  explicit RefSource(const HV::CTrailPoints& trail) : trail_(trail) {}
  const HV::CTrailPoints& GetTrailPoints() override { return trail_; }

 private:
  const HV::CTrailPoints& trail_;
};

}  // namespace trail_test
