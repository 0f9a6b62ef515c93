// The Wi-Fi form against the simulated tracker: edits refuse what code page 1252 cannot carry,
// failed checks write nothing, a good apply writes the record, waits and disconnects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/forms/wifi_config.h"
#include "app/tool_hooks.h"
#include "platform/qt/keys.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

class WifiConfig : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = ToolsHooks();
    ToolsHooks() = {};
    tracker_sim::Config c;
    c.manualClock = true;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
    ConnectOverUdp(*sim_);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
    main_ = std::make_unique<PlainForm>("main");
    StartWith(main_.get());
    form_ = std::make_unique<Tf_WifiConfig>();
  }
  void TearDown() override {
    if (fm_.GetCurrentForm() == form_.get()) form_->Close();
    CLVMConnector::Instance()->Disconnect();
    form_.reset();
    main_.reset();
    sim_->stop();
    ToolsHooks() = saved_;
    WindowTest::TearDown();
  }
  void OpenWith(const WifiConfigRecord& r) {
    form_->SetRecord(std::make_unique<WifiConfigRecord>(r));
    fm_.Show(form_.get());
    ProcessQueued();
  }
  std::unique_ptr<tracker_sim::Simulator> sim_;
  std::unique_ptr<PlainForm> main_;
  std::unique_ptr<Tf_WifiConfig> form_;
  ToolHooks saved_;
};

TEST_F(WifiConfig, EditsRefuseCharactersTheCodePageLacks) {
  OpenWith({});
  form_->edApSSID->clear();
  // Typed one character at a time, as a keyboard with those characters would.
  for (const QChar c : QString::fromUtf8("Caf\u00e9\u65e5\u20ac")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(form_->edApSSID, &press);
  }
  EXPECT_EQ(form_->edApSSID->text(), QString::fromUtf8("Caf\u00e9\u20ac")) << "the CJK character is refused";
}

TEST_F(WifiConfig, RecordShownAndModesExclusive) {
  WifiConfigRecord r;
  r.mode = 3;
  r.apSecurity = 1;
  SetWifiText(r.apSsid, "Tracker\xE9");
  OpenWith(r);
  EXPECT_TRUE(form_->swAp->isChecked());
  EXPECT_FALSE(form_->swSta->isChecked());
  EXPECT_EQ(form_->cbApSec->currentIndex(), 3);
  EXPECT_EQ(form_->edApSSID->text(), QString::fromUtf8("Tracker\u00e9"));
  EXPECT_TRUE(form_->layAp->isEnabled());
  EXPECT_FALSE(form_->laySta->isEnabled());
  form_->swAp->setChecked(false);
  EXPECT_TRUE(form_->swSta->isChecked()) << "one mode is always on";
  EXPECT_TRUE(form_->laySta->isEnabled());
  EXPECT_FALSE(form_->layAp->isEnabled());
}

TEST_F(WifiConfig, FailedCheckWritesNothingAndGoodApplyWritesWaitsAndDisconnects) {
  WifiConfigRecord r;
  r.mode = 1;
  OpenWith(r);
  form_->edStaSSID->setText("Home");
  form_->edStaPass->setText("1234567");  // 7: too short
  sim_->clearLog();
  form_->btnApply->click();
  EXPECT_TRUE(form_->recStaPass->isVisibleTo(form_.get())) << "the failed edit is framed";
  EXPECT_FALSE(form_->Applying());
  EXPECT_TRUE(sim_->log().empty()) << "nothing sent";
  form_->edStaPass->setText(QString::fromUtf8("p\u00e4ssword"));
  form_->swStaDhcp->setChecked(false);
  form_->edStaFixedIp->setText("127.0.0.010");
  form_->btnApply->click();
  ASSERT_TRUE(form_->Applying());
  EXPECT_FALSE(form_->recStaPass->isVisibleTo(form_.get()));
  WifiConfigRecord back;
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->ReadWifiConfig(back), 0);
  EXPECT_EQ(back.mode, 1);
  EXPECT_EQ(WifiText(back.staSsid), "Home");
  EXPECT_EQ(WifiText(back.staPassword), "p\xE4ssword") << "one code page byte, not replaced";
  EXPECT_EQ(WifiText(back.staFixedIp), "127.0.0.010");
  form_->FormKeyUpForTest(plat::qt::kKeyBack);
  EXPECT_EQ(fm_.GetCurrentForm(), form_.get()) << "Back does nothing during the wait";
  Advance(Tf_WifiConfig::kAfterApplyWaitMs);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_NE(fm_.GetCurrentForm(), form_.get());
  EXPECT_FALSE(form_->HasRecord());
}

TEST_F(WifiConfig, ApplyWhileDisconnectedConnectsFirstThenWrites) {
  WifiConfigRecord r;
  SetWifiText(r.apSsid, "Tracker");
  OpenWith(r);
  CLVMConnector::Instance()->Disconnect();
  int popups = 0;
  ToolsHooks().showConnectPopup = [&](std::function<void(int)> done) {
    ++popups;
    ConnectOverUdp(*sim_);
    done(CLVMConnector::Instance()->GetDevice() != nullptr ? 0 : 1);
  };
  form_->cbApSec->setCurrentIndex(0);  // open network: no password needed
  form_->btnApply->click();
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(form_->Applying()) << "the whole Apply ran after the connect";
  WifiConfigRecord back;
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->ReadWifiConfig(back), 0);
  EXPECT_EQ(WifiText(back.apSsid), "Tracker");
  EXPECT_EQ(back.apSecurity, 0);
}

// The write holds the window's thread: the busy cursor shows for its length.
TEST_F(WifiConfig, ApplyWritesUnderTheBusyCursor) {
  WifiConfigRecord r;
  r.mode = 1;
  OpenWith(r);
  form_->edStaSSID->setText("Home");
  form_->edStaPass->setText("password");
  BusyProbe probe;
  form_->btnApply->click();
  ASSERT_TRUE(form_->Applying());
  EXPECT_GT(probe.busy, 0);
  EXPECT_EQ(probe.idle, 0);
  EXPECT_FALSE(BusyCursorShown());
}

}  // namespace
}  // namespace app_test
