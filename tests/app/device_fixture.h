// Fixture for the forms that talk to the tracker: a window over a plain main form, the simulated
// tracker on loopback (inside the test namespace) and the process's connector, left
// disconnected after each test; the shared footer message is cleared on both sides.
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>

#include <memory>
#include <string_view>

#include "app/forms/connect_popup.h"
#include "app/forms/status_footer.h"
#include "app/forms/toaster.h"
#include "core/mount_halvorn_az.h"
#include "platform/std/debug_output.h"
#include "services/connector_util.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"

namespace app_test {

// Connects the process's connector over UDP to the simulator on loopback (read time-out: 0 is the
// connection's default).
inline void ConnectOverUdp(const tracker_sim::Simulator& sim, int32_t timeoutMs = 0) {
  HV::UDPStreamCommParam p;
  p.host = "127.0.0.1";
  p.port = sim.udpPort();
  p.timeoutMs = timeoutMs;
  CLVMConnector::Instance()->Connect(&p, {});
}

// A task of the given mode for the simulator to run: photos of 30 s every minute at the sidereal
// rate.
inline TaskParams MinuteTask(int mode, int photos = 10) {
  TaskParams t;
  t.mode = mode;
  t.framePeriod = t.effectivePeriod = 60;
  t.exposure = 30;
  t.photoCount = photos;
  t.speed = 0.004178;
  return t;
}

// Whether the busy cursor is up right now.
inline bool BusyCursorShown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// Counts the connected device's conversations with and without the busy cursor shown, from its
// conversation trace on the developers' trace channel (written on the conversing thread).
class BusyProbe {
 public:
  BusyProbe() {
    previous_ = plat::SetDebugSink([this](std::string_view line) {
      if (line.find("Conv: ") != std::string_view::npos) ++(BusyCursorShown() ? busy : idle);
    });
    if (CLVMDevice* d = CLVMConnector::Instance()->GetDevice()) d->GetMount()->logEnabled = true;
  }
  ~BusyProbe() {
    if (CLVMDevice* d = CLVMConnector::Instance()->GetDevice()) d->GetMount()->logEnabled = false;
    plat::SetDebugSink(previous_);
  }
  BusyProbe(const BusyProbe&) = delete;
  BusyProbe& operator=(const BusyProbe&) = delete;
  int busy = 0, idle = 0;

 private:
  plat::DebugSink previous_;
};

class DeviceTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    SetFooterMessage(QString());
    popup_ = std::make_unique<Tf_ConnectPopup>();
    Tf_ConnectPopup::SetInstanceForTesting(popup_.get());
    StartWith(&host_);
  }
  void TearDown() override {
    // A toast still on the host form goes back to the process's toaster before the form goes.
    Advance(60 * 1000);
    LeaveDeviceIdle();
    CLVMConnector::Instance()->Disconnect();
    Tf_ConnectPopup::SetInstanceForTesting(nullptr);
    popup_.reset();
    if (sim_) sim_->stop();
    SetFooterMessage(QString());
    WindowTest::TearDown();
  }
  static tracker_sim::Config SimConfig() {
    tracker_sim::Config c;
    c.manualClock = true;
    return c;
  }
  tracker_sim::Simulator& StartSim(tracker_sim::Config c = SimConfig()) {
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
    return *sim_;
  }
  // Connects the process's connector over UDP to the simulator.
  void Connect() {
    ConnectOverUdp(*sim_, 200);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  }
  // The connector keeps the last status after a disconnect, for the whole process: it is left
  // showing an idle device, so no later test sees this one's task.
  void LeaveDeviceIdle() {
    if (!sim_) return;
    sim_->clearRules();
    sim_->setWifi(true);
    CLVMConnector* c = CLVMConnector::Instance();
    if (c->GetDevice() == nullptr) ConnectOverUdp(*sim_, 200);
    if (c->GetDevice() != nullptr) {
      EXPECT_EQ(c->GetDevice()->StopTask(), 0);
    }
  }
  static QString ToastText() { return TToaster::Instance()->Label()->text(); }

  PlainForm host_{"host"};
  std::unique_ptr<Tf_ConnectPopup> popup_;
  std::unique_ptr<tracker_sim::Simulator> sim_;
};

}  // namespace app_test
