// The connector against the simulated tracker: connect, failed connect and disconnect with their
// events in order, the kept status and task record, and a disconnect queued by a listener.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/std/dispatcher.h"
#include "platform/std/exception.h"
#include "services/lvm_connector.h"
#include "tests/services/sim_device_fixture.h"

namespace svc_test {
namespace {

class Connector : public SimDevice {
 protected:
  Connector() {
    c_.ConnectingChanged.AddListener([this](bool on) {
      events_.push_back(std::string("connecting ") + (on ? "1" : "0"));
      EXPECT_EQ(c_.IsConnecting(), on);  // the flag is set before the event fires
    });
    c_.ConnectionChanging.AddListener([this](bool on) {
      events_.push_back(std::string("changing ") + (on ? "1" : "0"));
      deviceDuringChanging_ = c_.GetDevice() != nullptr;
    });
    c_.ConnectionChanged.AddListener([this](bool on) {
      events_.push_back(std::string("changed ") + (on ? "1" : "0"));
      deviceDuringChanged_ = c_.GetDevice() != nullptr;
    });
    c_.StatusChanged.AddListener([this] { events_.push_back("status"); });
  }
  ~Connector() override { c_.Disconnect(); }

  void Connect(int timeoutMs = 200) {
    const HV::UDPStreamCommParam p = Param(timeoutMs);
    c_.Connect(&p, {});
  }

  using Events = std::vector<std::string>;
  CLVMConnector c_;
  Events events_;
  bool deviceDuringChanging_ = false;
  bool deviceDuringChanged_ = false;
};

TEST_F(Connector, ConnectFiresItsEventsInOrderAndHoldsTheDevice) {
  StartSim();
  Connect();
  ASSERT_TRUE(c_.IsConnected());
  EXPECT_EQ(events_, (Events{"connecting 1", "connecting 0", "changing 1", "changed 1", "status"}));
  EXPECT_FALSE(deviceDuringChanging_);
  EXPECT_TRUE(deviceDuringChanged_);
  EXPECT_EQ(c_.GetDeviceName(), "TRACKER-SIM");
  EXPECT_EQ(sim_->counters().connectMarks, 1);
  EXPECT_EQ(c_.GetDevice()->GetMount()->retries.load(), 2);
  EXPECT_TRUE(c_.GetStatus().HasValue());
  EXPECT_FALSE(c_.GetTaskParams().HasValue());  // idle device

  // The device's own status events are passed on.
  events_.clear();
  ASSERT_EQ(c_.GetDevice()->ReadStatus(nullptr), 0);
  EXPECT_EQ(events_, Events{"status"});

  // Connecting again while connected sends and fires nothing.
  sim_->clearLog();
  events_.clear();
  Connect();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(Frames().empty());
}

TEST_F(Connector, FailedConnectFiresOnlyTheConnectingEdgesAndKeepsTheCaches) {
  StartSim();
  Connect();
  TaskParams t;
  t.mode = TaskMode::Astrophotography;
  t.framePeriod = 30;
  ASSERT_EQ(c_.GetDevice()->StartTask(t), 0);
  const TaskParams held = c_.GetTaskParams().Value();
  c_.Disconnect();
  const DeviceStatus kept = c_.GetStatus().Value();
  sim_->advance(400);

  tracker_sim::FaultRule r;  // the name read fails
  r.match.letter = 'C';
  r.match.reg = 144;
  r.action = tracker_sim::FaultAction::Refuse;
  const auto id = sim_->addRule(r);
  events_.clear();
  Connect();
  EXPECT_FALSE(c_.IsConnected());
  EXPECT_EQ(events_, (Events{"connecting 1", "connecting 0"}));
  EXPECT_EQ(c_.GetTaskParams().Value(), held);
  EXPECT_EQ(c_.GetStatus().Value(), kept);
  sim_->removeRule(id);

  // A silent device: the same two events, after bounded waits.
  sim_->setWifi(false);
  events_.clear();
  Connect(20);
  EXPECT_FALSE(c_.IsConnected());
  EXPECT_EQ(events_, (Events{"connecting 1", "connecting 0"}));

  // Transports the device does not use: nothing at all.
  events_.clear();
  HV::TCPStreamCommParam tcp;
  tcp.host = "127.0.0.1";
  c_.Connect(&tcp, {});
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(c_.IsConnected());
}

TEST_F(Connector, DisconnectMarksTheDeviceOrSwitchesItsWifiOffAndKeepsWhatItHeld) {
  StartSim();
  for (const bool wifiOff : {false, true}) {
    SCOPED_TRACE(wifiOff);
    sim_->setWifi(true);
    Connect();
    ASSERT_TRUE(c_.IsConnected());
    TaskParams t;
    t.mode = TaskMode::RegularTimelapse;
    t.framePeriod = 5;
    sim_->advance(400);
    ASSERT_EQ(c_.GetDevice()->StartTask(t), 0);
    const TaskParams held = c_.GetTaskParams().Value();
    const DeviceStatus status = c_.GetStatus().Value();
    const auto before = sim_->counters();
    c_.wifiOffOnDisconnect = wifiOff;
    events_.clear();
    c_.Disconnect();
    EXPECT_EQ(events_, (Events{"changing 0", "changed 0"}));
    EXPECT_TRUE(deviceDuringChanging_);
    EXPECT_FALSE(deviceDuringChanged_);
    EXPECT_FALSE(c_.IsConnected());
    EXPECT_EQ(c_.GetDevice(), nullptr);
    EXPECT_EQ(c_.GetDeviceName(), "");
    EXPECT_EQ(c_.GetTaskParams().Value(), held);
    EXPECT_EQ(c_.GetStatus().Value(), status);
    EXPECT_EQ(sim_->counters().disconnectMarks, before.disconnectMarks + (wifiOff ? 0 : 1));
    EXPECT_EQ(sim_->counters().wifiOffCommands, before.wifiOffCommands + (wifiOff ? 1 : 0));
    sim_->advance(400);
    // Stop the task over a fresh connection so the next round starts idle.
    sim_->setWifi(true);
    Connect();
    EXPECT_FALSE(c_.GetStatus().Value().state == 0);
    ASSERT_EQ(c_.GetDevice()->StopTask(), 0);
    c_.wifiOffOnDisconnect = false;
    c_.Disconnect();
  }
  events_.clear();
  c_.Disconnect();  // not connected: nothing
  EXPECT_TRUE(events_.empty());
}

TEST_F(Connector, ANextConnectEmptiesTheCachesBeforeAnnouncingItself) {
  StartSim();
  Connect();
  TaskParams t;
  t.mode = TaskMode::Astrophotography;
  t.framePeriod = 30;
  ASSERT_EQ(c_.GetDevice()->StartTask(t), 0);
  ASSERT_EQ(c_.GetDevice()->StopTask(), 0);
  c_.Disconnect();
  ASSERT_TRUE(c_.GetTaskParams().HasValue());

  bool cacheSeen = true;
  c_.ConnectionChanging.AddListener([&](bool on) {
    if (on) cacheSeen = c_.GetTaskParams().HasValue();  // not yet connected: the cache
  });
  Connect();
  ASSERT_TRUE(c_.IsConnected());
  EXPECT_TRUE(cacheSeen);  // still held while "changing 1" runs
  EXPECT_FALSE(c_.GetTaskParams().HasValue());  // the idle device holds none
  c_.Disconnect();
  EXPECT_FALSE(c_.GetTaskParams().HasValue());  // and the cache was emptied at the connect
}

TEST_F(Connector, ADeviceThatStoppedAnsweringIsDisconnectedAllTheSame) {
  StartSim();
  Connect(20);
  ASSERT_TRUE(c_.IsConnected());
  sim_->setWifi(false);
  events_.clear();
  c_.Disconnect();
  EXPECT_EQ(events_, (Events{"changing 0", "changed 0"}));
  EXPECT_FALSE(c_.IsConnected());
}

TEST_F(Connector, ConnectsOverTheSerialLinkWithoutRetries) {
  StartSim(tracker_sim::Profile::V3_9, "SERIAL", true);
  HV::SerialStreamCommParam p;
  p.portName = sim_->ptyPath();
  p.baudRate = 9600;
  p.timeoutMs = 200;
  ASSERT_TRUE(c_.PrepareCommParam(p).HasValue());
  c_.Connect(&p, {});
  ASSERT_TRUE(c_.IsConnected());
  EXPECT_EQ(c_.GetDevice()->GetMount()->retries.load(), 0);
  EXPECT_EQ(c_.GetDeviceName(), "SERIAL");
  EXPECT_FALSE(c_.GetDevice()->SupportsDithering());
  c_.Disconnect();
  EXPECT_EQ(sim_->counters().disconnectMarks, 1);
}

TEST_F(Connector, AStatusListenerThatMakesTheDeviceFireAgainIsRefused) {
  StartSim();
  Connect();
  int reads = 0;
  c_.StatusChanged.AddListener([&] {
    if (++reads == 1) c_.GetDevice()->ReadStatus(nullptr);  // should read GetStatus instead
  });
  EXPECT_THROW(c_.GetDevice()->ReadStatus(nullptr), HV::Exception);
  EXPECT_TRUE(c_.GetStatus().HasValue());
}

TEST_F(Connector, AReadTimeoutOfZeroMeans200Milliseconds) {
  StartSim();
  Connect(0);  // a hand-edited setting would otherwise wait for ever on a silent device
  ASSERT_TRUE(c_.IsConnected());
  sim_->setWifi(false);
  const auto t0 = std::chrono::steady_clock::now();
  const RegReadResult r = c_.GetDevice()->ReadByte(0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.error, 100);
  EXPECT_GE(ms, 3 * 200 - 20);  // three attempts of 200 ms
  EXPECT_LT(ms, 3000);
  sim_->setWifi(true);
}

TEST_F(Connector, AListenerQueuesItsDisconnectToRunAfterTheEvent) {
  StartSim();
  plat::QueueDispatcher main;
  plat::SetDispatcher(&main);
  bool connectedInListener = false;
  c_.ConnectionChanged.AddListener([&](bool on) {
    if (!on) return;
    // A failed read here would end the connection; the disconnect must wait for the event.
    plat::Dispatcher().Enqueue([this] { c_.Disconnect(); });
    connectedInListener = c_.IsConnected();
  });
  Connect();
  EXPECT_TRUE(connectedInListener);
  EXPECT_TRUE(c_.IsConnected());  // the queued call has not run inside the event
  EXPECT_EQ(events_, (Events{"connecting 1", "connecting 0", "changing 1", "changed 1", "status"}));
  EXPECT_EQ(main.Pump(), 1);
  EXPECT_FALSE(c_.IsConnected());
  EXPECT_EQ(events_, (Events{"connecting 1", "connecting 0", "changing 1", "changed 1", "status",
                             "changing 0", "changed 0"}));
  plat::SetDispatcher(nullptr);
}

TEST(ConnectorParams, PrepareFixesTheDevicesPortOrBaudRate) {
  CLVMConnector c;
  HV::SerialStreamCommParam serial;
  serial.baudRate = 9600;
  ASSERT_TRUE(c.PrepareCommParam(serial).HasValue());
  EXPECT_TRUE(c.PrepareCommParam(serial).Value().empty());
  EXPECT_EQ(serial.baudRate, 115200);
  HV::UDPStreamCommParam udp;
  ASSERT_TRUE(c.PrepareCommParam(udp).HasValue());
  EXPECT_EQ(udp.port, 11880);
  HV::TCPStreamCommParam tcp;
  tcp.port = 5;
  EXPECT_FALSE(c.PrepareCommParam(tcp).HasValue());
  EXPECT_EQ(tcp.port, 5);
}

TEST(ConnectorParams, DefaultEndpointsRaiseTheConnectingFlagAroundTheirBuild) {
  CLVMConnector c;
  std::vector<bool> edges;
  c.ConnectingChanged.AddListener([&](bool on) { edges.push_back(on); });
  EXPECT_TRUE(c.GetDefaultEndpoints(true).empty());
  EXPECT_TRUE(edges.empty());
  const auto list = c.GetDefaultEndpoints(false);
  EXPECT_EQ(edges, (std::vector<bool>{true, false}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "");
  ASSERT_EQ(list[0].param->GetType(), HV::kStreamUdp);
  const auto* udp = dynamic_cast<const HV::UDPStreamCommParam*>(list[0].param.get());
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(udp->port, 11880);
  EXPECT_EQ(udp->timeoutMs, 200);
  EXPECT_FALSE(c.IsConnecting());
  EXPECT_EQ(CLVMConnector::Instance(), CLVMConnector::Instance());
}

}  // namespace
}  // namespace svc_test
