// Shared by the benchmarks of the device link against the in-process simulator: a simulator with a
// device mount connected to it over UDP, and the bare baseline of register selects. Run inside the
// loopback-only namespace (scripts/bench.sh).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "core/mount_halvorn_az.h"
#include "core/stream_comm.h"
#include "sim/simulator.h"

namespace bench {

// The simulator on 127.0.0.1 only, its stop ramp cut to a millisecond so that a stop settles at
// once, and a device mount on its UDP port without the echo test.
struct SimMountRig {
  std::unique_ptr<tracker_sim::Simulator> sim;
  std::unique_ptr<HV::CMountHalvornAz> mount;

  SimMountRig() = default;
  SimMountRig(const SimMountRig&) = delete;
  SimMountRig& operator=(const SimMountRig&) = delete;
  ~SimMountRig() {
    mount.reset();
    if (sim) sim->stop();
  }

  // Starts the simulator and connects the mount; false when either fails (a simulator that does
  // not start says why on stderr).
  bool Connect(bool singleAxis, int retries) {
    tracker_sim::Config cfg;
    cfg.constants.stopRampMs = 1;
    sim = std::make_unique<tracker_sim::Simulator>(cfg);
    try {
      sim->start();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "simulator: %s\n", e.what());
      return false;
    }
    mount = std::make_unique<HV::CMountHalvornAz>();
    mount->singleAxis = singleAxis;
    mount->echoTestSkip = true;
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = sim->udpPort();
    p.timeoutMs = 1000;
    mount->Open(p);
    mount->retries = retries;
    return mount->Initialize() == 0;
  }
};

// Sends n register selects, each as one plain conversation; false at the first without a reply.
inline bool Selects(HV::CMountHalvornAz* mount, int n) {
  static const HV::MotorCommand select{0, 'C', {'4', '0', '0', '0'}};
  for (int i = 0; i < n; ++i)
    if (mount->Conv(select, nullptr) != 0) return false;
  return true;
}

// The bare baseline: each iteration sends as many register selects as the measured operation
// holds conversations, each as one plain conversation.
inline void BareSelects(benchmark::State& state, HV::CMountHalvornAz* mount, int conversations) {
  for (auto _ : state) {
    if (!Selects(mount, conversations)) {
      state.SkipWithError("no reply");
      return;
    }
  }
}

}  // namespace bench
