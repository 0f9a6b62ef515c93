// Fixture for the device object and the connector against the in-process tracker simulator over
// loopback UDP (run inside the private network namespace). The simulator's clock is manual, so a
// test moves the device's time itself; the host's sleeps run on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/mount_halvorn_az.h"
#include "platform/std/test_time_source.h"
#include "services/device_registers.h"
#include "services/lvm_device.h"
#include "sim/simulator.h"

namespace svc_test {

inline std::string S(const tracker_sim::Bytes& b) { return std::string(b.begin(), b.end()); }
inline tracker_sim::Bytes B(const std::string& s) { return tracker_sim::Bytes(s.begin(), s.end()); }

// The frames the simulator received, as text, in order.
inline std::vector<std::string> Received(const std::vector<tracker_sim::LogEntry>& log) {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.dir == tracker_sim::LogDir::Received) out.push_back(S(e.bytes));
  return out;
}

inline int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// What the register commands in the frames did: each 'N' as {selected address, byte}, and the
// address of each 'n'. Parsed independently of the host's codec.
struct RegisterTraffic {
  std::vector<RegisterByte> writes;
  std::vector<uint16_t> reads;
};
inline RegisterTraffic Traffic(const std::vector<std::string>& frames) {
  RegisterTraffic t;
  int selected = -1;
  for (const std::string& f : frames) {
    if (f.size() < 4 || f[0] != ':' || f[2] != '1' || f.back() != '\r') continue;
    const std::string data = f.substr(3, f.size() - 4);
    if (f[1] == 'C' && data.size() == 4)
      selected = HexDigit(data[0]) << 4 | HexDigit(data[1]) | HexDigit(data[2]) << 12 |
                 HexDigit(data[3]) << 8;
    else if (f[1] == 'N' && data.size() == 2)
      t.writes.push_back({static_cast<uint16_t>(selected),
                          static_cast<uint8_t>(HexDigit(data[0]) << 4 | HexDigit(data[1]))});
    else if (f[1] == 'n' && data.empty())
      t.reads.push_back(static_cast<uint16_t>(selected));
  }
  return t;
}

class SimDevice : public ::testing::Test {
 protected:
  void StartSim(tracker_sim::Profile profile = tracker_sim::Profile::V3_10,
                const std::string& name = "TRACKER-SIM", bool pty = false) {
    tracker_sim::Config c;
    c.pty = pty;
    c.profile = profile;
    c.name = name;
    c.manualClock = true;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
  }

  HV::UDPStreamCommParam Param(int timeoutMs = 200) const {
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = sim_->udpPort();
    p.timeoutMs = timeoutMs;
    return p;
  }

  // A device object on an open link, 2 retries, no handshake yet.
  std::unique_ptr<CLVMDevice> Open(int timeoutMs = 200) const {
    auto d = std::make_unique<CLVMDevice>();
    d->GetMount()->Open(Param(timeoutMs));
    d->GetMount()->retries = 2;
    return d;
  }

  // A device object after a successful handshake; the simulator's log is cleared.
  std::unique_ptr<CLVMDevice> Connected(int timeoutMs = 200) {
    auto d = Open(timeoutMs);
    const int rc = d->Handshake();
    EXPECT_EQ(rc, 0);
    sim_->clearLog();
    return d;
  }

  std::vector<std::string> Frames() const { return Received(sim_->log()); }

  plat::ScopedTestTime time_;  // first in, last out: the host's sleeps are virtual
  std::unique_ptr<tracker_sim::Simulator> sim_;
};

}  // namespace svc_test
