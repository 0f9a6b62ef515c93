// The settings form: the serial port list from a fake /dev keeping a saved port that still
// exists, and device options written at once or, while disconnected, after the connect with the
// value the user picked; a failed read inside the connection event disconnects only afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>

#include <filesystem>
#include <fstream>

#include "app/forms/settings.h"
#include "app/tool_hooks.h"
#include "services/connector_util.h"
#include "services/device_registers.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;

class Settings : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = ToolsHooks();
    ToolsHooks() = {};
    ToolsHooks().showConnectPopup = [this](std::function<void(int)> done) {
      ++popups_;
      const int r = connectOnPopup_ ? Connect() : 2;
      if (done) done(r);
    };
    main_ = std::make_unique<PlainForm>("main");
    StartWith(main_.get());
    form_ = std::make_unique<Tf_Settings>();
    dev_ = dir_ / "dev";
    fs::create_directories(dev_);
    form_->SetDevRoot(dev_.string());
  }
  void TearDown() override {
    if (fm_.GetCurrentForm() == form_.get()) form_->Close();
    CLVMConnector::Instance()->Disconnect();
    ProcessQueued();
    form_.reset();
    main_.reset();
    if (sim_) sim_->stop();
    ToolsHooks() = saved_;
    WindowTest::TearDown();
  }
  int Connect() {
    if (!sim_) {
      tracker_sim::Config c;
      c.manualClock = true;
      sim_ = std::make_unique<tracker_sim::Simulator>(c);
      sim_->start();
    }
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = sim_->udpPort();
    CLVMConnector::Instance()->Connect(&p, {});
    return CLVMConnector::Instance()->GetDevice() != nullptr ? 0 : 1;
  }
  void Node(const std::string& rel) {
    fs::create_directories((dev_ / rel).parent_path());
    std::ofstream(dev_ / rel) << "";
  }
  void Open() {
    fm_.Show(form_.get());
    ProcessQueued();
  }
  QStringList Ports() const {
    QStringList l;
    for (int i = 0; i < form_->CbSerialPort->count(); ++i) l << form_->CbSerialPort->itemText(i);
    return l;
  }

  ToolHooks saved_;
  std::unique_ptr<tracker_sim::Simulator> sim_;
  std::unique_ptr<PlainForm> main_;
  std::unique_ptr<Tf_Settings> form_;
  fs::path dev_;
  int popups_ = 0;
  bool connectOnPopup_ = false;
};

TEST_F(Settings, SerialListKeepsASavedPortThatStillExists) {
  Node("ttyUSB0");
  Node("pts/4");
  const QString usb = QString::fromStdString((dev_ / "ttyUSB0").string());
  const QString pts = QString::fromStdString((dev_ / "pts/4").string());
  struct Case {
    const char* what;
    std::string saved;
    QStringList listed;
    QString selected;
  };
  const Case cases[] = {
      {"pseudo-terminal kept", pts.toStdString(), {usb, pts}, pts},
      {"listed port selected", usb.toStdString(), {usb}, usb},
      {"gone port: first listed", (dev_ / "ttyUSB7").string(), {usb}, usb},
  };
  for (const Case& c : cases) {
    CConnectorUtil::Instance().SetSerialName(c.saved);
    CConnectorUtil::Instance().SetCommType(1);
    Open();
    EXPECT_EQ(Ports(), c.listed) << c.what;
    EXPECT_EQ(form_->CbSerialPort->currentText(), c.selected) << c.what;
    EXPECT_EQ(CConnectorUtil::Instance().GetSerialName(), c.selected.toStdString()) << c.what;
    form_->Close();
  }
  // Switching serial off hides the row and saves the network choice.
  CConnectorUtil::Instance().SetCommType(1);
  Open();
  form_->swUseCom->setChecked(false);
  EXPECT_EQ(CConnectorUtil::Instance().GetCommType(), 0);
  EXPECT_FALSE(form_->tbComPort->isVisibleTo(form_.get()));
}

TEST_F(Settings, OptionWrittenAtOnceWhenConnected) {
  ASSERT_EQ(Connect(), 0);
  Open();
  form_->cbWifiTimeout->setCurrentIndex(form_->cbWifiTimeout->findData(10));
  EXPECT_EQ(sim_->peekInt(DeviceRegister::RegWifiAutoOff, 4), 600u);
  sim_->clearLog();
  form_->cbWifiTimeout->setCurrentIndex(-1);
  EXPECT_TRUE(sim_->log().empty()) << "nothing selected: nothing written";
  EXPECT_EQ(sim_->peekInt(DeviceRegister::RegWifiAutoOff, 4), 600u);
}

TEST_F(Settings, OptionPickedWhileDisconnectedIsWrittenAfterTheConnectWithThatValue) {
  Open();
  connectOnPopup_ = true;
  form_->cbWifiTimeout->setCurrentIndex(form_->cbWifiTimeout->findData(30));
  EXPECT_EQ(popups_, 1);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(sim_->peekInt(DeviceRegister::RegWifiAutoOff, 4), 1800u) << "the user's pick, not the re-read value";
  EXPECT_EQ(form_->cbWifiTimeout->currentData().toInt(), 30) << "the row shows what was written";
}

TEST_F(Settings, FailedReadInsideTheConnectionEventDisconnectsAfterIt) {
  ASSERT_EQ(Connect(), 0);
  CLVMConnector::Instance()->Disconnect();
  Open();
  tracker_sim::FaultRule drop;  // the Wi-Fi timer register goes unanswered
  drop.match.reg = DeviceRegister::RegWifiAutoOff;
  drop.count = 0;
  sim_->addRule(drop);
  EXPECT_EQ(Connect(), 0) << "no reentrant disconnect inside the event";
  ProcessQueued();
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr) << "disconnected once the event finished";
}

}  // namespace
}  // namespace app_test
