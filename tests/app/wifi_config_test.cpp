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
#include <QToolButton>

#include "app/forms/wifi_config.h"
#include "app/night_manager.h"
#include "app/tool_hooks.h"
#include "platform/qt/keys.h"
#include "services/kvstore.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"
#include "tests/app/glare.h"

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

TEST_F(WifiConfig, AtNightFilledEditsTheirClearButtonsAndTheCursorHoldNoGlare) {
  // The form as built by day before the night came, and as built at night.
  for (const bool builtAtNight : {false, true}) {
    SCOPED_TRACE(builtAtNight ? "built at night" : "built by day");
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // the cursor shows steadily: one picture, always the same
    CKVStore(true).SetInt("night_mode", 1);  // so opening the form keeps the night
    CNightManager::Instance()->Apply(true);
    if (builtAtNight) form_ = std::make_unique<Tf_WifiConfig>();
    WifiConfigRecord r;
    r.mode = 3;
    r.apSecurity = 3;
    SetWifiText(r.apSsid, "TRACKER-1234");
    SetWifiText(r.apPassword, "12345678");
    SetWifiText(r.staSsid, "Home");
    SetWifiText(r.staPassword, "night-sky");
    OpenWith(r);
    window_->activateWindow();
    form_->edApSSID->setFocus();
    ProcessQueued();
    ASSERT_TRUE(form_->edApSSID->hasFocus());
    // The clear buttons of filled edits fade in on Qt's own clock: pictured at the end of it.
    for (QLineEdit* edit : form_->findChildren<QLineEdit*>())
      for (QToolButton* clear : edit->findChildren<QToolButton*>())
        if (!edit->text().isEmpty()) clear->setProperty("opacity", 1.0);
    const QImage picture = form_->grab().toImage();
    CNightManager::Instance()->Apply(false);
    QApplication::setCursorFlashTime(flashTime);
    const GlareCount glare = CountGlare(picture);
    EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
    // Each filled edit still shows its clear button, drawn in red (dimmed where the edit is locked).
    for (QLineEdit* edit : {form_->edApSSID, form_->edApPass}) {
      SCOPED_TRACE(edit->objectName().toStdString());
      QToolButton* clear = nullptr;
      for (QToolButton* b : edit->findChildren<QToolButton*>())
        if (b->isVisible()) clear = b;
      ASSERT_NE(clear, nullptr);
      const QRect area(clear->mapTo(form_.get(), QPoint(0, 0)), clear->size());
      int red = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) red += qRed(picture.pixel(x, y)) >= 120 ? 1 : 0;
      EXPECT_GT(red, 8) << "the clear button shows";
    }
    form_->Close();
  }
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
