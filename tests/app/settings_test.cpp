// The settings form: the serial port list from a fake /dev keeping a saved port that still
// exists, and device options written at once or, while disconnected, after the connect with the
// value the user picked and only to a board that has the option; a failed read inside the
// connection event disconnects only afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <cstdio>

#include <filesystem>
#include <fstream>

#include "app/forms/clicker.h"
#include "app/forms/response_time.h"
#include "app/forms/settings.h"
#include "app/forms/toaster.h"
#include "app/tool_hooks.h"
#include "services/connector_util.h"
#include "services/device_registers.h"
#include "services/kvstore.h"
#include "services/lang_manager.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;

// Fixture for the settings form: the connect popup is replaced by a counter that connects only
// while connectOnPopup_ is set, a simulator is built on the first Connect and reused until reset,
// and the form scans a per-test fake /dev directory for serial ports.
class Settings : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = ToolsHooks();
    // All hooks are cleared so only those set by this fixture or a test are present; TearDown
    // restores the saved set.
    ToolsHooks() = {};
    ToolsHooks().showConnectPopup = [this](std::function<void(int)> done) {
      ++popups_;
      // The popup's reply is 0 when the connect gives a device, 1 when it does not, and 2 when the
      // popup does not try to connect at all.
      const int r = connectOnPopup_ ? Connect() : 2;
      if (done) done(r);
    };
    // Set before any simulator exists, so every simulator built from simConfig_ in Connect uses
    // the manual clock.
    simConfig_.manualClock = true;
    main_ = std::make_unique<PlainForm>("main");
    StartWith(main_.get());
    form_ = std::make_unique<Tf_Settings>();
    // The dev root is inside the test's own directory, so the port list holds only the files Node
    // creates.
    dev_ = dir_ / "dev";
    fs::create_directories(dev_);
    form_->SetDevRoot(dev_.string());
  }
  void TearDown() override {
    // Close only a form that is still current, since many tests close it themselves.
    if (fm_.GetCurrentForm() == form_.get()) form_->Close();
    CLVMConnector::Instance()->Disconnect();
    // Queued work from the disconnect runs while the form still exists, before form_ is destroyed.
    ProcessQueued();
    form_.reset();
    main_.reset();
    if (sim_) sim_->stop();
    ToolsHooks() = saved_;
    WindowTest::TearDown();
  }
  // Builds and starts the simulator only if none exists, so later calls reconnect to the same one
  // and keep its registers and log; returns 0 when the connector holds a device, 1 otherwise.
  int Connect() {
    if (!sim_) {
      sim_ = std::make_unique<tracker_sim::Simulator>(simConfig_);
      sim_->start();
    }
    ConnectOverUdp(*sim_);
    return CLVMConnector::Instance()->GetDevice() != nullptr ? 0 : 1;
  }
  // Creates an empty file and any parent directories, e.g. "pts/4" makes dev_/pts and then the
  // file 4.
  void Node(const std::string& rel) {
    fs::create_directories((dev_ / rel).parent_path());
    std::ofstream(dev_ / rel) << "";
  }
  void Open() {
    // Showing is followed by ProcessQueued so the port scan and any device reads queued by the
    // show have run before the test checks.
    fm_.Show(form_.get());
    ProcessQueued();
  }
  QStringList Ports() const {
    QStringList l;
    for (int i = 0; i < form_->CbSerialPort->count(); ++i) l << form_->CbSerialPort->itemText(i);
    return l;
  }

  // Whether the simulator received a 'C' selecting the register (address low byte first).
  bool Selected(uint16_t reg) const {
    char frame[16];
    // Example: register 0x1234 gives the frame ":C13412\r", eight characters plus the terminator
    // in a 16-byte buffer.
    std::snprintf(frame, sizeof frame, ":C1%02X%02X\r", reg & 0xFF, reg >> 8);
    for (const auto& e : sim_->log())
      if (e.dir == tracker_sim::LogDir::Received && std::string(e.bytes.begin(), e.bytes.end()) == frame) return true;
    return false;
  }
  // Opens (or re-opens) a fresh form over the given language manager.
  void Rebuild(CLangManager* lang) {
    // The new form is built but not shown; the tests call Open afterwards, and the dev root must
    // be set again on the new instance.
    if (fm_.GetCurrentForm() == form_.get()) form_->Close();
    form_ = std::make_unique<Tf_Settings>(lang);
    form_->SetDevRoot(dev_.string());
  }
  static QStringList Items(const QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
    return l;
  }

  ToolHooks saved_;
  tracker_sim::Config simConfig_;
  std::unique_ptr<tracker_sim::Simulator> sim_;
  std::unique_ptr<PlainForm> main_;
  std::unique_ptr<Tf_Settings> form_;
  fs::path dev_;
  // Counts calls to the connect popup hook.
  int popups_ = 0;
  // When false, the popup answers 2 without connecting.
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
  // The saved port decides the selection: the pseudo-terminal under pts is listed after ttyUSB0,
  // and a saved port that no longer exists falls back to the first listed one, which is then saved
  // too.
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
    // Closed each round so the next Open scans again with the newly saved name.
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
  // "10 min" is stored in seconds as a 4-byte register value: 10 × 60 = 600.
  form_->cbWifiTimeout->setCurrentIndex(form_->cbWifiTimeout->findText("10 min"));
  EXPECT_EQ(sim_->peekInt(DeviceRegister::RegWifiAutoOff, 4), 600u);
  // The log is cleared so that any frame sent for the empty selection would show up.
  sim_->clearLog();
  form_->cbWifiTimeout->setCurrentIndex(-1);
  EXPECT_TRUE(sim_->log().empty()) << "nothing selected: nothing written";
  EXPECT_EQ(sim_->peekInt(DeviceRegister::RegWifiAutoOff, 4), 600u);
}

TEST_F(Settings, OptionPickedWhileDisconnectedIsWrittenAfterTheConnectWithThatValue) {
  Open();
  // Set after Open, so the form opens disconnected and only the pick raises the popup.
  connectOnPopup_ = true;
  form_->cbWifiTimeout->setCurrentIndex(form_->cbWifiTimeout->findText("30 min"));
  EXPECT_EQ(popups_, 1);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  // 30 × 60 = 1800 seconds.
  EXPECT_EQ(sim_->peekInt(DeviceRegister::RegWifiAutoOff, 4), 1800u) << "the user's pick, not the re-read value";
  EXPECT_EQ(form_->cbWifiTimeout->currentText(), "30 min") << "the row shows what was written";
}

// Mended: a finder-light or shut-down pick made while disconnected was written after the connect
// even to a board without that option. The deferred write asks the connected board first.
TEST_F(Settings, OptionPickedWhileDisconnectedReachesOnlyABoardThatHasIt) {
  struct Case {
    const char* what;
    uint32_t version;  // major << 16 | minor << 8 | board id
    // A pointer to member lets one case table cover both combo boxes; it is applied to the current
    // form when the case runs.
    QComboBox* Tf_Settings::*combo;
    const char* pick;
    uint16_t reg;
    bool written;
  };
  const Case cases[] = {
      {"board 01, finder light", 0x030A01, &Tf_Settings::cbLedTimeout, "10 min", DeviceRegister::RegLedAutoOff, true},
      {"board 01, shut-down", 0x030A01, &Tf_Settings::cbPowerTimeout, "15 min", DeviceRegister::RegAutoPowerOff, true},
      {"board 10, finder light", 0x030A0A, &Tf_Settings::cbLedTimeout, "10 min", DeviceRegister::RegLedAutoOff, false},
      {"board 10, shut-down", 0x030A0A, &Tf_Settings::cbPowerTimeout, "15 min", DeviceRegister::RegAutoPowerOff,
       false},
  };
  // Drops the connection and the simulator, so the next Connect builds a fresh simulator with this
  // version and an empty log.
  auto newTracker = [this](uint32_t version) {
    CLVMConnector::Instance()->Disconnect();
    if (sim_) sim_->stop();
    sim_.reset();
    simConfig_.constants.version = version;
  };
  for (const Case& c : cases) {
    // A tracker with both options was read last: the rows are enabled.
    newTracker(0x030A01);
    // Connecting to board 01 first enables both rows; the tracker is then swapped while the form
    // stays open, so the rows still show board 01's state.
    ASSERT_EQ(Connect(), 0);
    Open();
    newTracker(c.version);
    connectOnPopup_ = true;
    QComboBox* combo = (*form_).*c.combo;
    ASSERT_TRUE(combo->isEnabled()) << c.what;
    ASSERT_NE(combo->currentText(), c.pick) << c.what << ": a change (the simulator holds 5 and 30 min)";
    combo->setCurrentIndex(combo->findText(c.pick));
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr) << c.what;
    // The log belongs to the fresh simulator, so only frames sent after the swap count.
    EXPECT_EQ(Selected(c.reg), c.written) << c.what << ": the register is reached only on a board that has it";
    if (c.written) {
      // Worked example: "15 min" splits to "15", and 15 × 60 = 900.
      EXPECT_EQ(sim_->peekInt(c.reg, 4), QString(c.pick).split(' ')[0].toUInt() * 60) << c.what;
      EXPECT_EQ(combo->currentText(), c.pick) << c.what << ": the row shows what was written";
    } else {
      EXPECT_FALSE(combo->isEnabled()) << c.what;
      EXPECT_EQ(combo->currentIndex(), -1) << c.what << ": the device holds no such option";
      EXPECT_TRUE(CLVMConnector::Instance()->GetDevice() != nullptr) << c.what << ": nothing failed";
    }
    // Cleared so closing the form and the next round's Open raise no connect.
    connectOnPopup_ = false;
    form_->Close();
  }
}

TEST_F(Settings, FailedReadInsideTheConnectionEventDisconnectsAfterIt) {
  ASSERT_EQ(Connect(), 0);
  // The simulator is kept alive after the disconnect, so the fault rule below applies to the next
  // connect.
  CLVMConnector::Instance()->Disconnect();
  Open();
  tracker_sim::FaultRule drop;  // the Wi-Fi timer register goes unanswered
  drop.match.reg = DeviceRegister::RegWifiAutoOff;
  drop.count = 0;
  sim_->addRule(drop);
  // ConnectOverUdp returns while the device is still present, so Connect still reports success.
  EXPECT_EQ(Connect(), 0) << "no reentrant disconnect inside the event";
  EXPECT_NE(CLVMConnector::Instance()->GetDevice(), nullptr) << "not from inside the event";
  // Running the queued work performs the deferred disconnect and shows the toast.
  ProcessQueued();
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr) << "disconnected once the event finished";
  EXPECT_EQ(TToaster::Instance()->Label()->text(), "Cannot get device settings");
  Advance(60 * 1000);  // the toast ends and the toaster takes its band back
}

TEST_F(Settings, DeviceRowsFollowTheMotorBoard) {
  struct Case {
    const char* what;
    uint32_t version;  // major << 16 | minor << 8 | board id
    bool ledAndPower;
    const char* model;
  };
  const Case cases[] = {
      {"board 01", 0x030A01, true, "Model 01 Device Ver. 3.10"},
      {"board 10: no finder light, no automatic power-off", 0x030A0A, false, "Model 0A Device Ver. 3.10"},
  };
  for (const Case& c : cases) {
    // Each case gets a new simulator whose version carries the case's board id.
    CLVMConnector::Instance()->Disconnect();
    if (sim_) sim_->stop();
    sim_.reset();
    simConfig_.constants.version = c.version;
    ASSERT_EQ(Connect(), 0) << c.what;
    sim_->pokeInt(DeviceRegister::RegWifiAutoOff, 185, 4);  // shows as 3 minutes
    sim_->pokeInt(DeviceRegister::RegAutoPowerOff, 0, 4);
    sim_->pokeInt(DeviceRegister::RegLedAutoOff, 0, 4);    // not in the list: no selection
    // Only the reads made by Open stay in the log for the Selected checks below.
    sim_->clearLog();
    Open();
    EXPECT_EQ(form_->LbMcVersion->text(), c.model) << c.what;
    EXPECT_EQ(form_->TbLEDTimeout->isEnabled(), c.ledAndPower) << c.what;
    EXPECT_EQ(form_->TbPowerTimeout->isEnabled(), c.ledAndPower) << c.what;
    EXPECT_EQ(form_->cbWifiTimeout->currentText(), "3 min") << c.what;
    EXPECT_EQ(form_->cbLedTimeout->currentIndex(), -1) << c.what;
    // On board 10 the power-off list holds no selection, so its text is empty.
    EXPECT_EQ(form_->cbPowerTimeout->currentText(), c.ledAndPower ? "Disabled" : "") << c.what;
    EXPECT_EQ(Selected(DeviceRegister::RegLedAutoOff), c.ledAndPower) << c.what << ": finder light read";
    EXPECT_EQ(Selected(DeviceRegister::RegAutoPowerOff), c.ledAndPower) << c.what << ": power-off read";
    form_->Close();
  }
  // Checked on the last form after the loop; unlike the Wi-Fi list, the finder-light list has no
  // "Disabled" item.
  EXPECT_EQ(Items(form_->cbLedTimeout), (QStringList{"3 min", "5 min", "10 min", "30 min"})) << "no Disabled";
}

TEST_F(Settings, EighthClickOnTheVersionLinesShowsResponseTime) {
  // The counter is static and outlives each form, so it is reset here to start from zero.
  Tf_Settings::VersionClicks() = 0;
  Open();
  for (int i = 0; i < 4; ++i) form_->LbAppVersion->click();
  form_->Close();  // clicks count across showings, on either line
  Open();
  // Four clicks on the app line plus three here make seven.
  for (int i = 0; i < 3; ++i) form_->LbMcVersion->click();
  EXPECT_FALSE(form_->tbResponseTime->isVisibleTo(form_.get())) << "7 clicks";
  form_->LbMcVersion->click();
  EXPECT_TRUE(form_->tbResponseTime->isVisibleTo(form_.get())) << "the 8th";
  // Without a device the response-time form gets no mount and says so.
  Tf_ResponseTime response;
  // The local instance receives the click's form; it is unset again before it goes out of scope.
  Tf_ResponseTime::SetInstanceForTesting(&response);
  QTest::mouseClick(form_->tbResponseTime->ClickArea(), Qt::LeftButton);
  EXPECT_EQ(fm_.GetCurrentForm(), &response);
  EXPECT_EQ(response.Mount(), nullptr);
  EXPECT_TRUE(response.PanelUnavailable->isVisibleTo(&response));
  response.Close();
  Tf_ResponseTime::SetInstanceForTesting(nullptr);
}

TEST_F(Settings, ClickableRowsHighlightWhilePressedAndActOnAClick) {
  int locations = 0;
  ToolsHooks().showLocation = [&] { ++locations; };
  Open();
  TClickArea* area = form_->tbLocation->ClickArea();
  QTest::mousePress(area, Qt::LeftButton);
  EXPECT_TRUE(form_->tbLocation->Highlighted());
  QTest::mouseRelease(area, Qt::LeftButton);
  EXPECT_FALSE(form_->tbLocation->Highlighted());
  EXPECT_EQ(locations, 1);
  // A press that leaves the row: the highlight goes, no click.
  QTest::mousePress(area, Qt::LeftButton);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(area, &leave);
  EXPECT_FALSE(form_->tbLocation->Highlighted());
  // The release falls outside the row at (-5, -5), so no click is counted.
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(locations, 1);
  // The Help row opens the connection help page.
  std::string help;
  ToolsHooks().showHelp = [&](const char* folder, const char* page) { help = std::string(folder) + "/" + page; };
  QTest::mouseClick(form_->tbHelp->ClickArea(), Qt::LeftButton);
  EXPECT_EQ(help, "help/connect-help.html");
}

TEST_F(Settings, HiddenStationAddressAndTimeoutRowsKeepTheirSettings) {
  CConnectorUtil::Instance().SetTimeoutMs(300);
  CConnectorUtil::Instance().SetCommType(1);
  Open();
  // These rows are hidden, yet their values are still loaded and saved.
  for (QWidget* row : {form_->tbUseStaIp, form_->tbStaIp, form_->tbReadTimeout})
    EXPECT_FALSE(row->isVisibleTo(form_.get())) << row->objectName().toStdString();
  EXPECT_EQ(form_->sbReadTimeout->value(), 300);
  form_->sbReadTimeout->setValue(500);
  EXPECT_EQ(CConnectorUtil::Instance().GetTimeoutMs(), 500);
  // The station address: checked when its editing ends, written when the form closes.
  struct Case {
    const char* text;
    bool marked;
  } cases[] = {{"127.0.0.256", true}, {"127.0.1", true}, {"127.0.0.010", false}};
  for (const Case& c : cases) {
    form_->edStaIp->setText(c.text);
    emit form_->edStaIp->editingFinished();
    EXPECT_EQ(!form_->recStaIp->isHidden(), c.marked) << c.text;  // its row stays hidden
  }
  // Written before the Wi-Fi form is sought (here through the connect popup, left without a
  // device) and when the form closes.
  QTest::mouseClick(form_->tbChange->ClickArea(), Qt::LeftButton);
  EXPECT_EQ(popups_, 1);
  EXPECT_EQ(CConnectorUtil::Instance().GetIP(), "127.0.0.010");
  form_->edStaIp->setText("127.0.0.7");
  form_->Close();
  EXPECT_EQ(CConnectorUtil::Instance().GetIP(), "127.0.0.7");
}

TEST_F(Settings, ClosingWithoutAStoredAddressWritesAnEmptyOne) {
  Open();
  form_->Close();
  // ReadFile returns the stored settings text, which must hold the key with an empty value.
  EXPECT_NE(ReadFile().find("\"cxn.ip\":\"\""), std::string::npos) << ReadFile();
}

TEST_F(Settings, PickingALanguageRelabelsTheMinuteItemsInPlace) {
  // The "%s min" entry is a template, so every minute item is relabelled from one translation.
  WriteFile(R"([{"code":"de","texts":{"<language name - native>":"Deutsch","Disabled":"Deaktiviert",)"
            R"("%s min":"%s Min.","Language":"Sprache","Location":"Standort"}}])",
            "lang.lng");
  CLangManager lang((dir_ / "lang.lng").string());
  Rebuild(&lang);
  ASSERT_EQ(Connect(), 0);
  // 600 seconds selects "10 min" when the form opens.
  sim_->pokeInt(DeviceRegister::RegWifiAutoOff, 600, 4);
  Open();
  EXPECT_EQ(Items(form_->cbLang), (QStringList{"English", "Deutsch"}));
  ASSERT_EQ(form_->cbWifiTimeout->currentText(), "10 min");
  // Index 1 is Deutsch, the order being English first and then the file's entries.
  form_->cbLang->setCurrentIndex(1);
  ProcessQueued();
  EXPECT_EQ(Items(form_->cbWifiTimeout), (QStringList{"Deaktiviert", "3 Min.", "5 Min.", "10 Min.", "30 Min."}));
  EXPECT_EQ(form_->cbWifiTimeout->currentText(), "10 Min.") << "the same item stays selected";
  EXPECT_EQ(form_->findChild<QLabel*>("tbLangCaption")->text(), "Sprache");
  EXPECT_EQ(form_->tbLocation->Title(), "Standort");
  EXPECT_EQ(Items(form_->cbLang), (QStringList{"English", "Deutsch"})) << "language names are never translated";
  EXPECT_EQ(form_->LbAppVersion->text(), "App Ver. 1.6.0") << "set once, at construction";
  EXPECT_EQ(CKVStore(false).GetString("lang_code", ""), "de");
  form_->cbLang->setCurrentIndex(0);
  ProcessQueued();
  EXPECT_EQ(form_->cbWifiTimeout->currentText(), "10 min");
}

TEST_F(Settings, WheelOverAListWithoutTheFocusScrollsThePageAndChangesNothing) {
  struct Case {
    bool focused;
    bool valueChanges;
    bool pageScrolls;
  };
  // Without focus the wheel goes to the page; with focus it changes the list and writes the
  // device.
  for (const Case c : {Case{false, false, true}, Case{true, true, false}}) {
    SCOPED_TRACE(c.focused ? "focused" : "not focused");
    ASSERT_EQ(Connect(), 0);
    // 300 seconds shows as "5 min".
    sim_->pokeInt(DeviceRegister::RegLedAutoOff, 300, 4);
    Open();
    // The window is made smaller than the page so the scroll bar gets a maximum above 0.
    window_->resize(320, 360);  // a page taller than its box
    window_->activateWindow();
    ProcessQueued();
    QScrollBar* bar = form_->findChild<QScrollArea*>("vsb")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    QComboBox* list = form_->cbLedTimeout;
    ASSERT_EQ(list->currentText(), "5 min");
    if (c.focused) {
      list->setFocus();
      ProcessQueued();
      ASSERT_TRUE(list->hasFocus());
    }
    sim_->clearLog();
    const QPointF at(list->width() / 2.0, list->height() / 2.0);
    // An angle delta of (0, -120) is one wheel step downward.
    QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &wheel);
    ProcessQueued();
    EXPECT_EQ(list->currentText() != "5 min", c.valueChanges) << list->currentText().toStdString();
    EXPECT_EQ(sim_->log().empty(), !c.valueChanges);
    EXPECT_EQ(sim_->peekInt(DeviceRegister::RegLedAutoOff, 4) != 300u, c.valueChanges);
    EXPECT_EQ(bar->value() > 0, c.pageScrolls);
    form_->Close();
    // Disconnecting each round makes the next Connect reconnect to the same simulator.
    CLVMConnector::Instance()->Disconnect();
    ProcessQueued();
  }
}

}  // namespace
}  // namespace app_test
