// Test doubles for the motor-controller mount: an in-memory stream that answers each written
// frame through a responder (and records the frames), a serial variant with scripted CTS and a
// log of the line calls, and a concrete mount over CMC_Halvorn whose tracking side does nothing.
// Used by the mount suites only.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mc_halvorn.h"
#include "core/stream_comm.h"

namespace mount_test {

// What the device says to a frame: bytes appended to the input (empty: silence).
using Responder = std::function<std::string(const std::string& frame)>;

// The same answer to every frame.
inline Responder Always(const std::string& reply) {
  return [reply](const std::string&) { return reply; };
}

struct LinkState {
  std::vector<std::string> frames;  // every write, in order
  std::vector<std::string> lines;   // serial line calls: "RTS1", "RTS0", "CTS"
  std::string rx;                   // bytes that have arrived and not been read
  Responder responder;
  std::deque<bool> cts;             // GetCTS answers, then ctsDefault
  bool ctsDefault = false;
  int baud = 115200;
  bool open = true;
  int reads = 0;
};

template <class Base>
class ScriptedStreamT : public Base {
 public:
  explicit ScriptedStreamT(std::shared_ptr<LinkState> st) : st_(std::move(st)) {}
  bool Open() override { return st_->open = true; }
  void Close() override { st_->open = false; }
  bool IsOpen() override { return st_->open; }
  int Read(void* buffer, int count) override {
    ++st_->reads;
    const int n = std::min<int>(count, static_cast<int>(st_->rx.size()));
    std::copy_n(st_->rx.begin(), n, static_cast<char*>(buffer));
    st_->rx.erase(0, static_cast<size_t>(n));
    return n;
  }
  bool Write(const void* buffer, int count) override {
    const std::string frame(static_cast<const char*>(buffer), static_cast<size_t>(count));
    st_->frames.push_back(frame);
    if (st_->responder) st_->rx += st_->responder(frame);
    return true;
  }
  void ClearRx() override { st_->rx.clear(); }
  void ClearTx() override {}

 protected:
  std::shared_ptr<LinkState> st_;
};

using ScriptedStream = ScriptedStreamT<HV::IStreamComm>;

class ScriptedSerialStream : public ScriptedStreamT<HV::ISerialStreamComm> {
 public:
  using ScriptedStreamT::ScriptedStreamT;
  void SetRTS(bool raise) override { st_->lines.push_back(raise ? "RTS1" : "RTS0"); }
  bool GetCTS() override {
    st_->lines.push_back("CTS");
    if (st_->cts.empty()) return st_->ctsDefault;
    const bool v = st_->cts.front();
    st_->cts.pop_front();
    return v;
  }
  int GetBaudRate() override { return st_->baud; }
  bool SetBaudRate(int rate) override {
    st_->lines.push_back("BAUD" + std::to_string(rate));
    st_->baud = rate;
    return true;
  }
};

// The motor-controller mount with nothing of alt-azimuth tracking: for the protocol's own tests.
class TestHalvornMount : public HV::CMC_Halvorn {
 public:
  ~TestHalvornMount() override { StopMotionTasks(); }
  int ReservedQuery2() override { return 0; }
  HV::ITrailPointsTracker* GetTrailPointsTracker() override { return nullptr; }
  void ApplyTrackWhenStopped() override {}
  void ClearTrackingAssist() override {}
  HV::Nullable<int> GetTrackingState() override { return {}; }
  void StartTracking() override {}
  void StopTracking() override {}
  bool ShouldTrackWhenAxisStopsSlewing(HV::AXISID) override { return false; }
  double AxisToMotorAngle(int, double radians) override { return radians; }
  double MotorToAxisAngle(int, double radians) override { return radians; }

  // Conversion factors as the connect sequence leaves them for these device values.
  void SetFactors(int stepsPerRevolution, int timerHz, int ratio, int boardVersion) {
    for (int i = 0; i < 2; ++i) {
      protocol.stepsPerRadian[i] = stepsPerRevolution / HV::CProtocolHalvorn::kTwoPi;
      protocol.radiansPerStep[i] = HV::CProtocolHalvorn::kTwoPi / stepsPerRevolution;
      protocol.speedFactor[i] = timerHz / protocol.stepsPerRadian[i];
      highSpeedRatio[i] = ratio;
      timerFrequency[i] = timerHz;
    }
    protocol.boardVersion[0] = boardVersion;
  }
};

// A mount over a scripted stream; the state stays with the test.
struct ScriptedMount {
  std::shared_ptr<LinkState> link = std::make_shared<LinkState>();
  TestHalvornMount mount;

  explicit ScriptedMount(bool serial = false) {
    if (serial)
      mount.AdoptStream(std::make_unique<ScriptedSerialStream>(link));
    else
      mount.AdoptStream(std::make_unique<ScriptedStream>(link));
  }
  // Frames written since the last call, joined by spaces with CR shown as '|'.
  std::string TakeFrames() {
    std::string out;
    for (std::string f : link->frames) {
      std::replace(f.begin(), f.end(), '\r', '|');
      out += (out.empty() ? "" : " ") + f;
    }
    link->frames.clear();
    return out;
  }
};

}  // namespace mount_test
