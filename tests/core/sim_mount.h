// A device mount connected to the in-process simulator over loopback UDP (run through
// scripts/netns.sh), for the fixtures that drive the mount against the simulator.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/mount_halvorn_az.h"
#include "core/stream_comm.h"
#include "sim/simulator.h"

namespace core_test {

// Makes the mount and connects it on the simulator's UDP port as the device object does: no echo
// test, 2 retries; the simulator's log is cleared after. A failed connect fails the test.
inline void ConnectMountOnSim(std::unique_ptr<HV::CMountHalvornAz>& mount,
                              tracker_sim::Simulator& sim, int timeoutMs, bool singleAxis) {
  mount = std::make_unique<HV::CMountHalvornAz>();
  mount->singleAxis = singleAxis;
  mount->echoTestSkip = true;
  HV::UDPStreamCommParam p;
  p.host = "127.0.0.1";
  p.port = sim.udpPort();
  p.timeoutMs = timeoutMs;
  mount->Open(p);
  mount->retries = 2;
  ASSERT_EQ(mount->Initialize(), 0);
  sim.clearLog();
}

}  // namespace core_test
