// Pictures of every form in the day and the night style, at the window's size, against the
// simulated tracker: DIR/<class>.<day|night>.png, DIR from LUMI_SCREENSHOT_DIR (scripts/
// screenshots.sh), else a scratch folder that the test checks and removes. With
// LUMI_SCREENSHOT_LANG set to a language of the shipped language file ("de", "zh"), the forms
// are built in that language and the pictures are DIR/<class>.<code>.<day|night>.png (the test
// must then be the first in its process to use the language manager). To add a form, add a row
// to Shots() that opens it with realistic values and returns the page to grab. A picture shows
// what the screen shows: the page with the message box or the open drop-down list over it at
// their places. No night picture may hold a glaring pixel (tests/app/glare.h), and what that check
// judges must be there: every band the day picture shows (the error band, the frame of a field at
// fault, a toast, the footer's message line) is drawn at night in the same rows, and the icon of
// every message box shows in the night's red. Each night picture shows the state of its day
// picture, control by control: only the style differs. Every time a form shows is read from one
// clock that moves only when the test moves it (PictureClock), so the pictures are the same
// whenever the test runs, even when the test clock's minute turns between a day and a night
// picture. The network search of the connect popup binds the tracker's port: the test runs under
// that port's lock, inside the loopback-only namespace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAnimationDriver>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_hooks.h"
#include "app/forms/browser_form.h"
#include "app/forms/connect_popup.h"
#include "app/forms/location_form.h"
#include "app/forms/main_form.h"
#include "app/forms/err_num_box.h"
#include "app/forms/manual.h"
#include "app/forms/params_ap.h"
#include "app/forms/params_atl.h"
#include "app/forms/params_reglong.h"
#include "app/forms/profile_list.h"
#include "app/forms/profile_save.h"
#include "app/forms/polar_scope.h"
#include "app/forms/response_time.h"
#include "app/forms/settings.h"
#include "app/forms/status_footer.h"
#include "app/forms/toaster.h"
#include "app/forms/wifi_config.h"
#include "app/night_manager.h"
#include "app/tool_hooks.h"
#include "app/wire_forms.h"
#include "core/mount_halvorn_az.h"
#include "services/connector_util.h"
#include "services/kvstore.h"
#include "services/lang_manager.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"
#include "platform/qt/exception_report.h"
#include "platform/std/exception.h"
#include "platform/std/message_bus.h"
#include "platform/std/time_source.h"
#include "services/lan_discovery.h"
#include "services/task_params.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"
#include "tests/app/glare.h"
#include "tests/services/sky_test_util.h"
#include "tests/sim/sim_client.h"

namespace app_test {
namespace {

// The clock of Qt's own animations (a line edit's clear button fades in with its text in 160 ms
// of the real clock, say): while installed, they move only when the test runs it, so a picture
// shows them settled, the same by day and at night.
class QtAnimationClock : public QAnimationDriver {
 public:
  // Time since Qt started the clock for the animations under way.
  qint64 elapsed() const override { return now_ - startedAt_; }
  void Run(qint64 ms) {
    now_ += ms;
    advance();
  }

 protected:
  void start() override {
    startedAt_ = now_;
    QAnimationDriver::start();
  }

 private:
  qint64 now_ = 0;
  qint64 startedAt_ = 0;
};

// The pictures' clock: every time a form shows (a session's end, the polar-scope clock, the
// footer's finish time, the sun of the automatic night mode) is read from a wall clock that stands
// at one evening instant, in one time zone, so no picture depends on when or where the test runs
// and a day picture and its night picture show the same minute. Its wall moves only when the test
// moves it (a task run on for the tracker's 20 minutes), never with the test clock that drives
// the timers nor with the sleeps of the device's threads. The monotonic clock, sleeps and timed
// waits are the runner's: the test clock, or the real clocks while the network search listens.
class PictureClock final : public plat::ITimeSource {
 public:
  // 2025-12-06 19:30 in kTimeZone (11:30 UTC): after dark at the polar scope's place.
  static constexpr int64_t kWallMs = 1'765'020'600'000;
  static constexpr const char* kTimeZone = "CST-8";  // UTC+8 all year, no zone file needed

  explicit PictureClock(plat::ITimeSource& runner) : runner_(&runner) {}
  void RunOn(plat::ITimeSource& runner) { runner_.store(&runner); }
  void Step(int64_t ms) { wall_.fetch_add(ms); }

  int64_t WallMs() override { return wall_.load(); }
  int64_t MonoMs() override { return runner_.load()->MonoMs(); }
  void Sleep(int64_t ms) override { runner_.load()->Sleep(ms); }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& pred) override {
    return runner_.load()->WaitFor(cv, lock, ms, pred);
  }

 private:
  std::atomic<plat::ITimeSource*> runner_;
  std::atomic<int64_t> wall_{kWallMs};
};

class Screenshots : public WindowTest {
 protected:
  void SetUp() override {
    if (!sim_test::OnlyLoopbackIsUp()) {
      skipped_ = true;
      GTEST_SKIP() << "the connect popup's search broadcasts: only inside scripts/netns.sh";
    }
    WindowTest::SetUp();
    zone_.emplace(PictureClock::kTimeZone);
    plat::SetTimeSource(&clock_);
    if (const char* code = getenv("LUMI_SCREENSHOT_LANG"); code != nullptr && *code != '\0' && std::string(code) != "en") {
      // The program's language file, where the process's language manager looks for it.
      std::filesystem::copy_file(std::filesystem::path(LUMI_SOURCE_DIR) / "app" / "lang" / "lang.lng", dir_ / "lang.lng");
      CLangManager& languages = CLangManager::Instance();
      languages.SetLanguageIndex(languages.IndexOfLangCode(code));
      ASSERT_EQ(languages.GetLangCode(), code) << "a language of app/lang/lang.lng, read first by this test";
      language_ = code;
    }
    saved_ = Hooks();
    savedTools_ = ToolsHooks();
    qtAnimations_.install();
    flashTime_ = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // a text cursor that never blinks is in every picture of its field
    ToolsHooks().refreshFooter = RefreshToolFooter;  // the tool forms show the footer
    Hooks().tryAutoConnect = [](std::function<void(int)>) {};
    tracker_sim::Config c;
    c.manualClock = true;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
    ConnectOverUdp(*sim_);
    main_ = std::make_unique<Tf_Main>();
    StartWith(main_.get());
    popup_ = std::make_unique<Tf_ConnectPopup>();
    Tf_ConnectPopup::SetInstanceForTesting(popup_.get());
  }
  void TearDown() override {
    if (skipped_) return;
    CloseMessageBoxes();
    HV::SetDeviceNameReader({});
    clock_.RunOn(*time_);
    if (searchSim_) searchSim_->stop();
    CNightManager::Instance()->Apply(false);
    while (fm_.GetCurrentForm() != nullptr && fm_.GetCurrentForm() != main_.get()) {
      fm_.GetCurrentForm()->Close();
      ProcessQueued();
    }
    plat::DefaultMessageBus().Send(FormsManChangeMessage(main_.get(), false, false));  // toasts
    location_.reset();
    browser_.reset();
    ShowAltitudeRows = savedRows_;
    ClosePopup();
    Tf_ConnectPopup::SetInstanceForTesting(nullptr);
    popup_.reset();
    SetFooterMessage(QString());
    settings_.reset();
    regLong_.reset();
    atl_.reset();
    ap_.reset();
    Tf_ProfileSave::SetInstanceForTesting(nullptr);
    save_.reset();
    wifi_.reset();
    response_.reset();
    manual_.reset();
    polar_.reset();
    HV::CLocManager::Instance()->SetLocationSet(false);
    toaster_.reset();
    // The connector keeps its last status for the process: leave it showing an idle device.
    ConnectIdle();
    CLVMConnector::Instance()->Disconnect();
    main_.reset();
    Hooks() = saved_;
    ToolsHooks() = savedTools_;
    QApplication::setCursorFlashTime(flashTime_);
    qtAnimations_.uninstall();
    sim_->stop();
    if (!language_.empty()) CLangManager::Instance().SetLanguageIndex(0);
    zone_.reset();
    WindowTest::TearDown();
    plat::SetTimeSource(&*time_);
  }

  struct Shot {
    const char* name;
    std::function<QWidget*()> open;  // shows the form as it should be pictured
    std::function<void()> after = {};  // once both pictures are taken: what the state needs to end
  };
  std::vector<Shot> Shots() {
    return {
        {"Tf_Main", [this] { return main_.get(); }},
        {"TToaster",
         [this] {
           if (!toaster_) toaster_ = std::make_unique<TToaster>(&fm_);
           toaster_->ShowText("Location Updated");
           Advance(TToaster::kFadeMs);  // fully faded in
           return main_.get();
         }},
        {"Tfr_StatusFooter",  // a task under way, with the shared message line above the bar
         [this] {
           Advance(10 * 1000);  // the toast of the row above has gone
           StartTask();
           // As the finish check words it, in the language shown.
           SetFooterMessage(QCoreApplication::translate("CFinishCheck", "%s estimated to be finished")
                                .replace("%s", QCoreApplication::translate("CFinishCheck", "Astrophotography")));
           return main_.get();
         }},
        {"Tf_ConnectPopup",
         [this] {
           SetFooterMessage(QString());
           ClosePopup();
           ShowConnectPopup(nullptr);
           return main_.get();
         }},
        {"Tf_ConnectPopup.failed",
         [this] {
           ClosePopup();
           CLVMConnector::Instance()->Disconnect();
           CConnectorUtil::Instance().SetCommType(1);
           CConnectorUtil::Instance().SetSerialName("/nonexistent/ttyUSB0");
           ShowConnectPopup(nullptr);
           Advance(1);
           return main_.get();
         }},
        {"Tf_ConnectPopup.searching",  // the network search under way, two trackers answering
         [this] {
           ClosePopup();
           CLVMConnector::Instance()->Disconnect();
           CConnectorUtil::Instance().SetCommType(0);
           StartSearchTrackers();
           // The search holds the window's thread: the user watches what it painted first, taken
           // here when the search reads the name of the first tracker that answered.
           HV::SetDeviceNameReader([this](const HV::UDPStreamCommParam&, int, int64_t) {
             if (captured_.isNull()) captured_ = Screen(main_.get());
             return std::string();
           });
           SearchInRealTime([] { ShowConnectPopup(nullptr); });
           HV::SetDeviceNameReader({});
           EXPECT_FALSE(captured_.isNull()) << "no tracker answered the search";
           return main_.get();
         }},
        {"Tf_ConnectPopup.found",  // both trackers listed with their names: the user picks one
         [this] {
           if (popup_->FoundDevices().empty() || popup_->FoundDevices().front().name.empty()) {
             ClosePopup();
             SearchInRealTime([] { ShowConnectPopup(nullptr); });
           }
           EXPECT_EQ(popup_->DeviceList()->count(), 2);
           return main_.get();
         }},
        {"Tf_ConnectPopup.connecting",  // the first tracker picked: painted before the link opens
         [this] {
           if (!popup_->ConnectTimer().Enabled()) {
             QListWidget* list = popup_->DeviceList();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
           }
           EXPECT_TRUE(popup_->ConnectTimer().Enabled());
           return main_.get();
         },
         [this] {
           Advance(1);  // the connect goes through and the popup closes
           CLVMConnector::Instance()->Disconnect();
         }},
        {"Tf_ConnectPopup.none",  // no tracker answered: "No Device Found" and the help
         [this] {
           if (searchSim_) {
             searchSim_->stop();
             searchSim_.reset();
           }
           if (popup_->State() != Tf_ConnectPopup::kShown || popup_->Label("lbNotFound")->isHidden()) {
             ClosePopup();
             SearchInRealTime([] { ShowConnectPopup(nullptr); });
           }
           EXPECT_FALSE(popup_->HelpLink()->isHidden());
           return main_.get();
         }},
        {"Tf_Location",  // manual entry, a stored place, the latitude's degrees tapped for typing
         [this] {
           Tf_Location* form = Location();
           HV::CLocManager::Instance()->SetUseSensor(false);
           HV::CLocManager::Instance()->SetLatitude(-(33 + 52 / 60.0 + 4 / 3600.0) * std::numbers::pi / 180);
           HV::CLocManager::Instance()->SetLongitude(-(151 + 12 / 60.0 + 36 / 3600.0) * std::numbers::pi / 180);
           QWidget* page = ShowOver(form);
           auto* degrees = form->findChild<QAbstractSpinBox*>("EdLatD");
           QTest::mouseClick(degrees->findChild<QLineEdit*>(), Qt::LeftButton);
           EXPECT_TRUE(degrees->hasFocus());
           return page;
         }},
        {"Tf_Location.sensor",
         [this] {
           Tf_Location* form = Location();
           HV::CLocManager::Instance()->SetUseSensor(true);
           QWidget* page = ShowOver(form);
           plat::qt::LocationFix f;
           f.hasLatitude = f.hasLongitude = true;
           f.latitude = 47.3769;
           f.longitude = 8.5417;
           sensor_->Report(f);
           return page;
         }},
        {"Tf_Location.no-sensor",
         [this] {
           Tf_Location* form = Location();
           HV::CLocManager::Instance()->SetUseSensor(true);
           sensor_->canActivate = false;
           return ShowOver(form);
         }},
        {"Tf_Browser",
         [this] {
           std::filesystem::copy(std::filesystem::path(LUMI_SOURCE_DIR) / "help", dir_ / "help",
                                 std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
           if (!browser_) browser_ = std::make_unique<Tf_Browser>();
           if (fm_.GetCurrentForm() != browser_.get()) browser_->ShowHelp("help", "connect-help.html");
           // Qt lays a long page out in steps on timers of the real clock: the page laid out
           // whole, the scroll bar shows its length in every run.
           browser_->WebBrowser()->document()->size();
           return browser_.get();
         }},
        {"Tf_Browser.link",  // two contents links followed, the second one gone back: both arrows
         [this] {
           QWidget* back = browser_->Widget("BtnNavBack");
           QWidget* forward = browser_->Widget("BtnNavForward");
           QTextBrowser* web = browser_->WebBrowser();
           // Touches the contents link to the section (the same in every language).
           const auto touch = [web](const QString& href) {
             for (QTextBlock block = web->document()->begin(); block.isValid(); block = block.next())
               for (auto piece = block.begin(); !piece.atEnd(); ++piece)
                 if (piece.fragment().charFormat().anchorHref() == href) {
                   QTextCursor at(web->document());
                   at.setPosition(piece.fragment().position() + 1);
                   const QRect place = web->cursorRect(at);
                   QTest::mouseClick(web->viewport(), Qt::LeftButton, {}, QPoint(place.left() + 2, place.center().y()));
                   ProcessQueued();
                   return;
                 }
             ADD_FAILURE() << "no link to " << href.toStdString();
           };
           if (forward->isHidden()) {
             touch("#trouble");
             web->verticalScrollBar()->setValue(0);
             touch("#serial");
             QTest::mouseClick(back, Qt::LeftButton);
             ProcessQueued();
           }
           EXPECT_FALSE(back->isHidden());
           EXPECT_FALSE(forward->isHidden());
           return browser_.get();
         }},
        {"Tf_PolarScope",
         [this] {
           BackToConnectedMain();
           // 30 N, 100 E at the pictures' instant: an evening in December.
           if (!polar_) {
             HV::CLocManager::Instance()->SetLatitude(30.0 * 3.141592653589793 / 180);
             HV::CLocManager::Instance()->SetLongitude(-100.0 * 3.141592653589793 / 180);
             HV::CLocManager::Instance()->SetLocationSet(true);
             polar_ = std::make_unique<Tf_PolarScope>();
           }
           if (fm_.GetCurrentForm() != polar_.get()) fm_.Show(polar_.get());
           return polar_.get();
         }},
        {"Tf_PolarScope.south",
         [this] {
           polar_->fr_PolarScope->btSouth->click();
           return polar_.get();
         }},
        {"Tf_Manual",
         [this] {
           if (!manual_) {
             manual_ = std::make_unique<Tf_Manual>();
             fm_.Show(manual_.get());
             for (int i = 0; i < 200 && !manual_->CurrentPosition(); ++i) {
               ProcessQueued();
               QThread::msleep(5);
             }
           }
           return manual_.get();
         }},
        {"Tf_Manual.turning",  // the right arrow held: the tracker turns, the angle grows
         [this] {
           if (manual_->HeldDirection() == 0) {
             sim_->clearLog();
             QTest::mousePress(manual_->BtnR, Qt::LeftButton);
             // The slew goes out from the mount's own thread: the tracker turns once it has it.
             EXPECT_TRUE(sim_->waitForLog(
                 [](const tracker_sim::LogEntry& e) {
                   return e.dir == tracker_sim::LogDir::Received && std::string(e.bytes.begin(), e.bytes.end()) == ":J1\r";
                 },
                 std::chrono::seconds(5)));
             const QString before = manual_->LbTurnAmount->text();
             sim_->advance(20 * 1000);
             for (int i = 0; i < 200 && manual_->LbTurnAmount->text() == before; ++i) {
               Advance(Tf_Manual::kReadPauseMs);
               ProcessQueued();
               QThread::msleep(5);
             }
           }
           EXPECT_TRUE(manual_->BtnR->isDown());
           return manual_.get();
         },
         [this] {
           QTest::mouseRelease(manual_->BtnR, Qt::LeftButton);
           ProcessQueued();
         }},
        {"Tf_ResponseTime",
         [this] {
           if (!response_) {
             response_ = std::make_unique<Tf_ResponseTime>();
             response_->SetMount(CLVMConnector::Instance()->GetDevice()->GetMount());
             fm_.Show(response_.get());
             response_->BtnStartStop->click();
             Advance(500);
             response_->BtnStartStop->click();
           }
           return response_.get();
         }},
        {"Tf_WifiConfig",
         [this] {
           if (!wifi_) {
             wifi_ = std::make_unique<Tf_WifiConfig>();
             auto r = std::make_unique<WifiConfigRecord>();
             r->mode = 2;
             r->apSecurity = 3;
             SetWifiText(r->apSsid, "TRACKER-1234");
             SetWifiText(r->apPassword, "12345678");
             SetWifiText(r->staSsid, "Home");
             wifi_->SetRecord(std::move(r));
             fm_.Show(wifi_.get());
           }
           return wifi_.get();
         }},
        {"Tf_WifiConfig.failed",  // a station without its network's name: the edit framed in red
         [this] {
           wifi_->swSta->setChecked(true);
           wifi_->edStaSSID->clear();
           wifi_->Validate(HV::WifiCheck::StaSsid);
           Advance(10 * 1000);  // the toast has gone
           return wifi_.get();
         }},
        {"TToaster.error",  // the same check's toast over the form
         [this] {
           wifi_->Validate(HV::WifiCheck::StaSsid);
           Advance(TToaster::kFadeMs);  // fully faded in
           return wifi_.get();
         }},
        {"Tf_Settings",
         [this] {
           if (!settings_) {
             settings_ = std::make_unique<Tf_Settings>();
             fm_.Show(settings_.get());
           }
           PickNightModeInForce();
           return settings_.get();
         }},
        {"Tf_Settings.end",  // scrolled to the end, the response-time row revealed
         [this] {
           PickNightModeInForce();
           while (Tf_Settings::VersionClicks() < 8) settings_->LbAppVersion->click();
           auto* vsb = settings_->findChild<QScrollArea*>("vsb");
           ProcessQueued();
           vsb->verticalScrollBar()->setValue(vsb->verticalScrollBar()->maximum());
           return settings_.get();
         }},
        {"Tf_ParamsAP",  // a night's plan for a nebula, two saved profiles
         [this] {
           if (!ap_) {
             BackToConnectedMain();
             {
               CKVStore store(false);
               for (const char* name : {"Andromeda M31", "Orion M42"}) {
                 const KVItemRef item = store.FindOrAddItem("p.aph", "name", name);
                 store.SetItemString(item, "name", name);
               }
               store.Save();
             }
             ap_ = std::make_unique<Tf_ParamsAP>();
             ap_->Open();
             ap_->findChild<QDoubleSpinBox*>("sbExposure")->setValue(180);
             ap_->findChild<QDoubleSpinBox*>("sbInterExpInterval")->setValue(5);
             ap_->findChild<QDoubleSpinBox*>("sbPictures")->setValue(40);
             ap_->findChild<QCheckBox*>("CbDithering")->setChecked(true);
             ap_->findChild<QDoubleSpinBox*>("SbDithering")->setValue(20);
           }
           return ap_.get();
         }},
        {"QComboBox.popup",  // the list of objects opened
         [this] {
           auto* box = ap_->findChild<QComboBox*>("cbObject");
           box->hidePopup();
           box->showPopup();
           return ap_.get();
         },
         [this] { ap_->findChild<QComboBox*>("cbObject")->hidePopup(); }},
        {"Tf_ParamsAP.custom-error",  // a custom speed above the tracker's limit
         [this] {
           ap_->findChild<QComboBox*>("cbObject")->setCurrentIndex(5);
           ap_->findChild<QDoubleSpinBox*>("EdDps")->setValue(0.3);
           Advance(1000);  // the error band has slid open
           return ap_.get();
         }},
        {"QMessageBox.information",  // Run without a location set
         [this] {
           CloseMessageBoxes(ap_.get());
           ap_->findChild<QComboBox*>("cbObject")->setCurrentIndex(0);
           // The band of the shot above closes (at night it is shut already).
           if (ap_->findChild<QWidget*>("layError")->height() > 0) Advance(1000);
           HV::CLocManager::Instance()->SetLocationSet(false);
           WithTheWindowsDialogs([this] { ap_->findChild<QPushButton*>("btAction")->click(); });
           return ap_.get();
         },
         [this] { CloseMessageBoxes(ap_.get()); }},
        {"QMessageBox.question",  // Run while the tracker runs a task of another mode
         [this] {
           CloseMessageBoxes(ap_.get());
           HV::CLocManager::Instance()->SetLocationSet(true);
           StartTask(TaskMode::LongTimelapse);
           Advance(1000);  // the footer shows it
           WithTheWindowsDialogs([this] { ap_->findChild<QPushButton*>("btAction")->click(); });
           return ap_.get();
         },
         [this] {
           CloseMessageBoxes(ap_.get());  // cancelled
           ConnectIdle();
           Advance(1000);
         }},
        {"QMessageBox.error",  // an error the program reports: the settings could not be written
         [this] {
           CloseMessageBoxes(ap_.get());
           WithTheWindowsDialogs([] {
             plat::qt::ReportException(std::make_exception_ptr(
                 HV::Exception("Cannot save the settings to /home/observer/.config/lumivor-console/Settings.txt "
                               "(write): No space left on device")));
           });
           return ap_.get();
         },
         [this] { CloseMessageBoxes(ap_.get()); }},
        {"Tf_ParamsAP.running",  // the tracker runs the plan: inputs locked, Stop
         [this] {
           ap_->findChild<QComboBox*>("cbObject")->setCurrentIndex(0);
           Advance(1000);
           HV::CLocManager::Instance()->SetLocationSet(true);
           if (!ap_->IsRunningThisMode()) {  // started once, for both pictures
             ap_->findChild<QPushButton*>("btAction")->click();
             ProcessQueued();
           }
           Advance(1000);
           return ap_.get();
         }},
        {"Tf_ProfileSave",
         [this] {
           if (!save_) {
             save_ = std::make_unique<Tf_ProfileSave>();
             Tf_ProfileSave::SetInstanceForTesting(save_.get());
             ConnectIdle();
             save_->Open("Orion M42", nullptr);
           }
           return save_.get();
         }},
        {"Tf_ParamsRegLong",  // a long-exposure night: 2 h, 240 photos, 45 degrees an hour
         [this] {
           if (!regLong_) {
             BackToConnectedMain();
             regLong_ = std::make_unique<Tf_ParamsRegLong>();
             regLong_->regular = false;
             regLong_->Open();
             Tf_ParamsRegLong* f = regLong_.get();
             FixBox(f, "cbShootTime", "sbShootTimeHr", 2);
             FixBox(f, "cbPictures", "sbPictures", 240);
             FixBox(f, "cbSpeed", nullptr, 45);
             f->findChild<QDoubleSpinBox*>("sbExposure")->setValue(25);
             f->SaveProfile("Moonrise");
             f->SaveProfile("Milky Way");
             f->ProfileList()->Refresh(f->GetProfileKey());
           }
           return regLong_.get();
         }},
        {"Tf_ParamsRegLong.error",  // the move between frames too fast for the device
         [this] {
           regLong_->findChild<QDoubleSpinBox*>("sbExposure")->setValue(29);
           regLong_->SpeedBox()->numbox()->setValue(720);
           Advance(1000);  // the error band has slid open
           return regLong_.get();
         }},
        {"Tf_ParamsRegLong.exposure-error",  // an exposure too long for the frame period: the exposure framed
         [this] {
           regLong_->findChild<QDoubleSpinBox*>("sbExposure")->setValue(29.8);
           Advance(1000);
           return regLong_.get();
         }},
        {"Tf_ParamsRegLong.regular",  // a sunset in regular exposures: 1.5 h into 12 s of video, 30 degrees
         [this] {
           Tf_ParamsRegLong* f = regLong_.get();
           if (!f->regular) {
             f->Close();
             ProcessQueued();
             f->regular = true;
             f->Open();
             FixBox(f, "cbShootTime", "sbShootTimeHr", 1.5);
             FixBox(f, "cbVideoTime", "sbVideoTime", 12);
             FixBox(f, "cbSwingRange", "sbSwingRange", 30);
             f->SaveProfile("Sunset");
             f->SaveProfile("City Lights");
             f->ProfileList()->Refresh(f->GetProfileKey());
             Advance(1000);
           }
           return f;
         }},
        {"Tf_ParamsRegLong.regular-error",  // 720 degrees in half an hour: the speed above the tracker's limit
         [this] {
           FixBox(regLong_.get(), "cbShootTime", "sbShootTimeHr", 0.5);
           FixBox(regLong_.get(), "cbSwingRange", "sbSwingRange", 720);
           Advance(1000);  // the error band has slid open
           return regLong_.get();
         },
         [this] {
           FixBox(regLong_.get(), "cbShootTime", "sbShootTimeHr", 1.5);  // the sunset's plan again
           FixBox(regLong_.get(), "cbSwingRange", "sbSwingRange", 30);
           Advance(1000);  // the error band has closed
         }},
        {"Tf_ParamsRegLong.running",  // that plan under way for 20 minutes: inputs locked, Stop
         [this] { return RunFor20Minutes(regLong_.get()); }},
        {"Tf_ParamsATL",  // 300 photos of 2 minutes at the sidereal rate
         [this] {
           if (!atl_) {
             BackToConnectedMain();
             atl_ = std::make_unique<Tf_ParamsATL>();
             atl_->Open();
             FixBox(atl_.get(), "cbPictures", "sbPictures", 300);
             atl_->SaveProfile("Orion");
             atl_->SaveProfile("Andromeda");
             atl_->ProfileList()->Refresh(atl_->GetProfileKey());
           }
           return atl_.get();
         }},
        {"Tf_ParamsATL.error",  // a time span that needs more photos than the box holds
         [this] {
           if (auto* photos = atl_->findChild<QCheckBox*>("cbPictures"); photos->isChecked()) photos->click();
           FixBox(atl_.get(), "cbShootTime", "sbShootTimeHr", 999999);
           Advance(1000);  // the error band has slid open
           return atl_.get();
         }},
        {"Tf_ParamsATL.running",  // the astro time-lapse under way for 20 minutes
         [this] {
           if (!atl_->IsRunningThisMode()) FixBox(atl_.get(), "cbShootTime", "sbShootTimeHr", 10);  // a plan that runs
           HV::CLocManager::Instance()->SetLocationSet(true);
           return RunFor20Minutes(atl_.get());
         }},
    };
  }
  // Connected to the simulator over UDP with no task under way.
  void ConnectIdle() {
    if (CLVMConnector::Instance()->GetDevice() == nullptr) ConnectOverUdp(*sim_);
    if (CLVMDevice* d = CLVMConnector::Instance()->GetDevice()) {
      EXPECT_EQ(d->StopTask(), 0);
    }
  }
  // The night style goes on and off behind the settings form's back: its night-mode box is set to
  // the mode in force, as the user picks it there to turn the night style on or off.
  void PickNightModeInForce() { settings_->cbNightMode->setCurrentIndex(CNightManager::Instance()->GetMode()); }
  // The tool forms' shots start from the main form with an idle device connected over UDP (the
  // connect popup's shots left a failed serial connection behind).
  void BackToConnectedMain() {
    ClosePopup();
    while (fm_.GetCurrentForm() != nullptr && fm_.GetCurrentForm() != main_.get()) {
      fm_.GetCurrentForm()->Close();
      ProcessQueued();
    }
    CConnectorUtil::Instance().SetCommType(0);
    ConnectIdle();
  }
  void ClosePopup() {
    if (popup_ && popup_->State() == Tf_ConnectPopup::kShown) popup_->CancelButton()->click();
  }
  void StartTask(int mode = TaskMode::Astrophotography) {
    CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
    if (d == nullptr || CLVMConnector::Instance()->GetStatus().Value().state != 0) return;
    ASSERT_EQ(d->StartTask(MinuteTask(mode, 100)), 0);
  }

  // Starts the form's plan once, for both pictures, and lets it run 20 minutes of the tracker's time.
  QWidget* RunFor20Minutes(Tf_ParamsBase* form) {
    if (!form->IsRunningThisMode()) {
      form->findChild<QPushButton*>("btAction")->click();
      ProcessQueued();
      EXPECT_TRUE(form->IsRunningThisMode()) << form->objectName().toStdString();
      sim_->advance(20 * 60 * 1000);
      clock_.Step(20 * 60 * 1000);  // for the window too
    }
    Advance(1000);  // the footer reads the progress
    return form;
  }
  // A message box that the program shows is the window's own (a QMessageBox) while act runs.
  void WithTheWindowsDialogs(const std::function<void()>& act) {
    plat::qt::DialogService::Set(nullptr);
    act();
    ProcessQueued();
    plat::qt::DialogService::Set(&dialogs_);
  }
  // Closes the message boxes shown, and then what their answers opened over form (the location
  // form after the location box).
  void CloseMessageBoxes(plat::qt::FormBase* form = nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) box->reject();
    ProcessQueued();
    while (form != nullptr && fm_.GetCurrentForm() != nullptr && fm_.GetCurrentForm() != form) {
      fm_.GetCurrentForm()->Close();
      ProcessQueued();
    }
  }
  // What the screen shows over the page: the page, and over it at its place every message box
  // and drop-down list shown.
  static QImage Screen(QWidget* page) {
    QImage image = page->grab().toImage();
    QPainter painter(&image);
    const QPoint origin = page->mapToGlobal(QPoint(0, 0));
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w == page->window()) continue;
      if (qobject_cast<QMessageBox*>(w) == nullptr && w->windowType() != Qt::Popup) continue;
      painter.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - origin, w->grab());
    }
    return image;
  }
  // The bands on the screen over the page, at their places in the page: the error band of a
  // shooting form (open), the frame of a field at fault (the part of it above the box it frames),
  // a toast, the footer's message line.
  static std::vector<std::pair<std::string, QRect>> Bands(QWidget* page) {
    std::vector<std::pair<std::string, QRect>> bands;
    const auto place = [page](const QWidget* w, const QRect& r) {
      return r.isEmpty() ? QRect() : QRect(w->mapTo(page, r.topLeft()), r.size()).intersected(page->rect());
    };
    for (QFrame* band : page->findChildren<QFrame*>()) {
      if (!band->isVisible() || band->size().isEmpty()) continue;
      const QString name = band->objectName();
      QRect wanted;
      const bool errorBand = name == "Rectangle1" && band->parentWidget()->objectName() == "layError";
      if (errorBand || name == "ToastRect" || name == "tbMessage") {
        wanted = band->rect();
      } else if (name == "rectErr" || name == "Rect_t_exposure") {
        for (QWidget* sibling : band->parentWidget()->findChildren<QAbstractSpinBox*>(Qt::FindDirectChildrenOnly))
          if (band->geometry().contains(sibling->geometry()))
            wanted = QRect(0, 0, band->width(), sibling->y() - band->y());
      }
      // Only what shows: a band sliding open, a field scrolled partly out of view.
      const QRect area = place(band, wanted.intersected(band->visibleRegion().boundingRect()));
      if (!area.isEmpty()) bands.emplace_back(name.toStdString(), area);
    }
    return bands;
  }
  // The icons of the message boxes shown over the page, at their places in the page. A box with
  // an icon shows it in Qt's icon label: when that label is not found (a Qt that names it
  // otherwise), the test fails rather than judge the night's icon without its subject.
  static std::vector<QRect> MessageBoxIcons(QWidget* page) {
    static constexpr const char* kIconLabel = "qt_msgboxex_icon_label";
    std::vector<QRect> icons;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible() || box->iconPixmap().isNull()) continue;
      auto* icon = box->findChild<QLabel*>(kIconLabel);
      if (icon == nullptr || !icon->isVisible()) {
        ADD_FAILURE() << "the message box \"" << box->text().toStdString() << "\" shows its icon in no label "
                      << kIconLabel;
        continue;
      }
      icons.emplace_back(icon->mapToGlobal(QPoint(0, 0)) - page->mapToGlobal(QPoint(0, 0)), icon->size());
    }
    return icons;
  }
  // What the user can read of the state shown over the page, a line a control: the focused
  // control, the texts, checks, selections and scroll positions of the page and of the message
  // boxes and lists over it. The night picture must show the same state as the day picture; the
  // night-mode box shows the mode in force, which the style follows, so it counts as the same
  // state as long as it does.
  static std::vector<std::string> State(QWidget* page) {
    std::vector<std::string> lines;
    QWidget* focus = QApplication::focusWidget();
    lines.push_back("focus: " + (focus != nullptr ? PathOf(focus) : std::string("none")));
    DescribeTree(page, lines);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w == page->window()) continue;
      if (qobject_cast<QMessageBox*>(w) == nullptr && w->windowType() != Qt::Popup) continue;
      DescribeTree(w, lines);
    }
    return lines;
  }
  static std::string PathOf(const QObject* o) {
    std::string path;
    for (; o != nullptr; o = o->parent()) {
      const std::string name = o->objectName().isEmpty() ? o->metaObject()->className() : o->objectName().toStdString();
      path = path.empty() ? name : name + "/" + path;
    }
    return path;
  }
  static void DescribeTree(QWidget* w, std::vector<std::string>& lines) {
    if (!w->isVisible()) return;
    std::string line;
    const auto add = [&line](const std::string& what, const QString& value) {
      line += " " + what + "=\"" + value.toStdString() + "\"";
    };
    if (!w->isEnabled()) line += " disabled";
    if (auto* label = qobject_cast<QLabel*>(w)) add("text", label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      add("text", edit->text());
      add("selected", edit->selectedText());
      if (edit->hasFocus()) add("cursor", QString::number(edit->cursorPosition()));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      add("text", button->text());
      if (button->isChecked()) line += " checked";
      if (button->isDown()) line += " down";
    }
    if (auto* box = qobject_cast<QComboBox*>(w)) {
      if (w->objectName() == "cbNightMode") {
        const bool inForce = box->currentIndex() == CNightManager::Instance()->GetMode();
        line += inForce ? " shows the night mode in force" : " shows " + box->currentText().toStdString() + ", not the mode in force";
      } else {
        add("text", box->currentText());
      }
    }
    if (auto* bar = qobject_cast<QScrollBar*>(w)) add("value", QString::number(bar->value()));
    if (auto* list = qobject_cast<QListWidget*>(w)) {
      add("current", QString::number(list->currentRow()));
      for (QListWidgetItem* item : list->selectedItems()) add("selected", item->text());
    }
    lines.push_back(PathOf(w) + ":" + line);  // shown, even with nothing to read
    for (QObject* child : w->children())
      if (auto* c = qobject_cast<QWidget*>(child); c != nullptr && !c->isWindow()) DescribeTree(c, lines);
  }
  // The lines that only one of the two states holds.
  static std::string StateDifference(std::vector<std::string> day, std::vector<std::string> night) {
    std::sort(day.begin(), day.end());
    std::sort(night.begin(), night.end());
    std::vector<std::string> onlyDay, onlyNight;
    std::set_difference(day.begin(), day.end(), night.begin(), night.end(), std::back_inserter(onlyDay));
    std::set_difference(night.begin(), night.end(), day.begin(), day.end(), std::back_inserter(onlyNight));
    std::string out;
    for (const std::string& line : onlyDay) out += "\n  by day only:   " + line;
    for (const std::string& line : onlyNight) out += "\n  at night only: " + line;
    return out;
  }
  // Two trackers on the network, on the tracker's port: one on every address, one more on 127.0.0.2.
  void StartSearchTrackers() {
    if (searchSim_) return;
    tracker_sim::Config c;
    c.manualClock = true;
    c.bindAddress = "0.0.0.0";
    c.udpPort = 11880;
    c.name = "TRACKER-1234";
    searchSim_ = std::make_unique<tracker_sim::Simulator>(c);
    tracker_sim::Config second = c;
    second.bindAddress = "127.0.0.2";
    second.udpPort = 0;
    second.name = "TRACKER-5678";
    searchSim_->addSecondDevice(second);
    ASSERT_NO_THROW(searchSim_->start()) << "is the tracker port taken?";
  }
  // The search listens for answers for its own time: it runs on the real clocks (the pictures'
  // wall clock stands still meanwhile).
  void SearchInRealTime(const std::function<void()>& search) {
    clock_.RunOn(plat::RealTimeSource());
    search();
    clock_.RunOn(*time_);
  }

  // The user ticks a box and types its value (box null: the time-lapse form's speed box).
  static void FixBox(QWidget* form, const char* check, const char* box, double value) {
    auto* c = form->findChild<QCheckBox*>(check);
    ASSERT_NE(c, nullptr) << check;
    if (!c->isChecked()) c->click();
    QDoubleSpinBox* b = box != nullptr ? form->findChild<QDoubleSpinBox*>(box)
                                       : static_cast<Tf_ParamsRegLong*>(form)->SpeedBox()->numbox();
    ASSERT_NE(b, nullptr) << box;
    b->setValue(value);
  }

  // The location form over the main form (closed first when the previous shot showed it). One
  // form for all shots: the form manager knows forms by address for the process's life.
  Tf_Location* Location() {
    ClosePopup();
    if (location_ && fm_.GetCurrentForm() == location_.get()) {
      location_->Close();
      ProcessQueued();
    }
    if (!location_) {
      LocationStartupClearFlag();  // as the program's start-up leaves it (TearDown restores it)
      auto sensor = std::make_unique<plat::qt::FakeLocationSensor>();
      sensor_ = sensor.get();
      location_ = std::make_unique<Tf_Location>(std::move(sensor));
    }
    sensor_->canActivate = true;
    sensor_->Report(plat::qt::LocationFix{});
    return location_.get();
  }
  QWidget* ShowOver(plat::qt::FormBase* form) {
    fm_.Show(form);
    ProcessQueued();
    return form;
  }

  std::unique_ptr<tracker_sim::Simulator> sim_;
  std::unique_ptr<tracker_sim::Simulator> searchSim_;  // the trackers the network search finds
  QImage captured_;  // a picture taken while the shot opened, in place of the page's
  bool skipped_ = false;
  std::unique_ptr<Tf_Main> main_;
  std::unique_ptr<TToaster> toaster_;
  std::unique_ptr<Tf_ConnectPopup> popup_;
  std::unique_ptr<Tf_Location> location_;
  plat::qt::FakeLocationSensor* sensor_ = nullptr;
  std::unique_ptr<Tf_Browser> browser_;
  std::unique_ptr<Tf_PolarScope> polar_;
  std::unique_ptr<Tf_Manual> manual_;
  std::unique_ptr<Tf_ResponseTime> response_;
  std::unique_ptr<Tf_WifiConfig> wifi_;
  std::unique_ptr<Tf_Settings> settings_;
  std::unique_ptr<Tf_ParamsRegLong> regLong_;
  std::unique_ptr<Tf_ParamsATL> atl_;
  std::unique_ptr<Tf_ParamsAP> ap_;
  std::unique_ptr<Tf_ProfileSave> save_;
  AppHooks saved_;
  ToolHooks savedTools_;
  int flashTime_ = 0;
  QtAnimationClock qtAnimations_;
  bool savedRows_ = ShowAltitudeRows;
  std::string language_;  // empty: English
  std::optional<sky_test::ScopedTimeZone> zone_;
  PictureClock clock_{*time_};
};

double MeanLightness(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) sum += QColor(image.pixel(x, y)).lightnessF();
  return sum / ((image.height() / 4) * (image.width() / 4));
}

TEST_F(Screenshots, EveryFormInTheDayAndTheNightStyle) {
  const char* wanted = getenv("LUMI_SCREENSHOT_DIR");
  const std::filesystem::path out = wanted != nullptr && *wanted ? std::filesystem::path(wanted) : dir_ / "shots";
  std::filesystem::create_directories(out);
  for (const Shot& shot : Shots()) {
    double lightness[2] = {0, 0};
    QImage day;
    std::vector<std::pair<std::string, QRect>> dayBands;
    std::vector<QRect> dayIcons;
    std::vector<std::string> state[2];
    for (int night = 0; night < 2; ++night) {
      CNightManager::Instance()->SaveMode(night);  // opening a form re-evaluates the style
      CNightManager::Instance()->Apply(night != 0);
      QWidget* page = shot.open();
      ProcessQueued();
      qtAnimations_.Run(1000);  // a clear button fading in with its text has come
      ProcessQueued();
      ASSERT_EQ(page->size(), QSize(320, 600)) << shot.name;
      state[night] = State(page);
      const QImage image = captured_.isNull() ? Screen(page) : std::exchange(captured_, QImage());
      ASSERT_EQ(image.size(), QSize(320, 600)) << shot.name;
      const std::string language = language_.empty() ? "" : "." + language_;
      const std::filesystem::path file = out / (std::string(shot.name) + language + (night ? ".night.png" : ".day.png"));
      ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
      lightness[night] = MeanLightness(image);
      if (!night) {  // what the night picture must show too
        day = image;
        dayBands = Bands(page);
        dayIcons = MessageBoxIcons(page);
        if (std::string_view(shot.name).starts_with("QMessageBox.")) {
          EXPECT_EQ(dayIcons.size(), 1u) << shot.name << language << ": the message box with its icon";
        }
        // The test clock's minute turns before the night picture: the pictures' clock stands.
        time_->StepWall(60 * 1000);
        continue;
      }
      const GlareCount glare = CountGlare(image);
      EXPECT_EQ(glare.pixels, 0) << shot.name << language << " at night: " << DescribeGlare(glare);
      for (const auto& [band, area] : dayBands)
        EXPECT_EQ(NightBandMissing(day, image, area), "") << shot.name << language << ": " << band << " at night";
      for (const QRect& icon : dayIcons)
        EXPECT_GT(RedPixels(image, icon), 20) << shot.name << language << ": the message box's icon at night";
    }
    if (shot.after) shot.after();
    EXPECT_TRUE(state[1] == state[0]) << shot.name << ": the night picture shows another state than the day picture"
                                      << StateDifference(state[0], state[1]);
    EXPECT_LT(lightness[1], 0.2) << shot.name << ": the night picture is dark";
    EXPECT_GT(lightness[0], lightness[1] + 0.3) << shot.name;
  }
}

}  // namespace
}  // namespace app_test
