// The manual-control position reader against the simulated tracker, with the pumped test
// dispatcher standing for the window's thread: readings reach the main thread only through its
// queue; a disconnect while the reader reads without pause, with the reader stopped on
// "connection changing" as the manual form does, leaves no read in flight when the device object
// is deleted (this suite also runs under ThreadSanitizer and AddressSanitizer); no mount is a
// failed read.
#include "services/manual_pos_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/std/dispatcher.h"
#include "services/lvm_connector.h"
#include "tests/services/sim_device_fixture.h"

namespace svc_test {
namespace {

using Reading = CManualPosReader::Reading;

class PosReader : public SimDevice {
 protected:
  PosReader() { plat::SetDispatcher(&dispatcher_); }
  ~PosReader() override {
    reader_.Stop();
    c_.Disconnect();
    dispatcher_.Pump();
    plat::SetDispatcher(nullptr);
  }
  void Connect() {
    const HV::UDPStreamCommParam p = Param();
    c_.Connect(&p, {});
    ASSERT_NE(c_.GetDevice(), nullptr);
  }
  HV::CMount* Mount() { return c_.GetDevice()->GetMount(); }
  // Pumps the main thread's queue until n readings arrived (bounded in real time).
  bool PumpUntil(size_t n) {
    for (int i = 0; i < 500 && readings_.size() < n; ++i) dispatcher_.PumpFor(10);
    return readings_.size() >= n;
  }

  plat::QueueDispatcher dispatcher_;  // the constructing thread is the main thread
  CLVMConnector c_;
  std::vector<Reading> readings_;
  std::thread::id sinkThread_;
  CManualPosReader reader_{[this](const Reading& r) {
    sinkThread_ = std::this_thread::get_id();
    readings_.push_back(r);
  }};
};

TEST_F(PosReader, FirstGoodReadReachesTheMainThreadThroughTheQueueAndEnds) {
  StartSim();
  Connect();
  // A quarter turn on the first axis (the simulator's steps per revolution).
  sim_->setAxisPosition(1, tracker_sim::DeviceConstants{}.stepsPerRevolution / 4.0);
  reader_.Start(Mount(), true);
  for (int i = 0; i < 500 && dispatcher_.Pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(readings_.empty()) << "nothing runs before the main thread pumps";
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_EQ(sinkThread_, std::this_thread::get_id());
  ASSERT_TRUE(readings_[0].ok);
  EXPECT_NEAR(readings_[0].position, std::numbers::pi / 2, 1e-5);
  EXPECT_FALSE(reader_.ReadFailed());
  EXPECT_TRUE(reader_.Held()) << "held until stopped, though it has ended";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a few pauses' worth of virtual time
  dispatcher_.Pump();
  EXPECT_EQ(readings_.size(), 1u) << "no second read after the first good one";
  reader_.Stop();
  EXPECT_FALSE(reader_.Held());
}

TEST_F(PosReader, NoMountIsAFailedReadTriedAgainUntilStopped) {
  reader_.Start(nullptr, true);
  ASSERT_TRUE(PumpUntil(3)) << "a first-good reader keeps trying";
  for (const Reading& r : readings_) EXPECT_FALSE(r.ok);
  EXPECT_TRUE(reader_.ReadFailed());
  reader_.Stop();
  dispatcher_.Pump();
  const size_t n = readings_.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dispatcher_.Pump();
  EXPECT_EQ(readings_.size(), n) << "stopped: no more readings";
}

TEST_F(PosReader, DisconnectStopsTheReaderBeforeTheDeviceIsDeleted) {
  StartSim();
  struct Case {
    const char* what;
    int64_t replyDelayMs;  // real time: a read is in flight when the disconnect comes
  } cases[] = {{"prompt replies", 0}, {"slow replies", 30}};
  for (const Case& c : cases) {
    Connect();
    bool deviceWhenStopped = false;
    const int id = c_.ConnectionChanging.AddListener([&](bool connecting) {
      if (connecting) return;
      deviceWhenStopped = c_.GetDevice() != nullptr;
      reader_.Stop();  // cancel and join: the read in progress ends first
    });
    tracker_sim::RandomFaults slow;
    slow.delayMs = c.replyDelayMs;
    sim_->setRandomFaults(slow);
    reader_.Start(Mount(), false);
    ASSERT_TRUE(PumpUntil(readings_.size() + 3)) << c.what << ": reading without pause";
    c_.Disconnect();  // deletes the device object and its mount
    EXPECT_TRUE(deviceWhenStopped) << c.what << ": stopped while the device still existed";
    EXPECT_FALSE(reader_.Held()) << c.what;
    EXPECT_EQ(c_.GetDevice(), nullptr) << c.what;
    dispatcher_.Pump();  // readings posted before the stop still arrive, harmlessly
    const size_t n = readings_.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dispatcher_.Pump();
    EXPECT_EQ(readings_.size(), n) << c.what << ": nothing read after the disconnect";
    c_.ConnectionChanging.RemoveListener(id);
    sim_->setRandomFaults({});
  }
}

// After a stop the reader waits until the stop has gone through and the axis stands, then reads
// once where it came to rest.
TEST_F(PosReader, AtRestReadsOnceWhereTheStoppedAxisStands) {
  StartSim();
  Connect();
  const double stepsPerRev = tracker_sim::DeviceConstants{}.stepsPerRevolution;
  Mount()->SlewAxis(0, 0.0035);
  for (int i = 0; i < 500 && sim_->axis(1).motion != tracker_sim::Motion::Running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(sim_->axis(1).motion, tracker_sim::Motion::Running);
  sim_->advance(5000);
  Mount()->StopAxis(0);
  reader_.StartAtRest(Mount());
  for (int i = 0; i < 500 && sim_->axis(1).motion != tracker_sim::Motion::Stopping; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(sim_->axis(1).motion, tracker_sim::Motion::Stopping) << "the stop went through";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // several looks at the running-down axis
  dispatcher_.Pump();
  EXPECT_TRUE(readings_.empty()) << "no reading while the axis runs down";
  sim_->advance(1000);  // it stands
  const double rest = sim_->axis(1).position / stepsPerRev * 2 * std::numbers::pi;
  ASSERT_TRUE(PumpUntil(1));
  ASSERT_TRUE(readings_[0].ok);
  EXPECT_NEAR(readings_[0].position, rest, 1e-5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dispatcher_.Pump();
  EXPECT_EQ(readings_.size(), 1u) << "one reading, then the reader ends";
  EXPECT_TRUE(reader_.Held());
}

}  // namespace
}  // namespace svc_test
