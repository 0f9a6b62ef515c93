// The main menu: its buttons for each connection and task state (against the simulated tracker
// over loopback, inside the test namespace), its first-show connection attempt, its hooks, and
// its real close disconnecting the device.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "app/app_core.h"
#include "app/app_hooks.h"
#include "app/forms/connect_popup.h"
#include "app/forms/main_form.h"
#include "app/forms/status_footer.h"
#include "app/night_manager.h"
#include "services/connector_util.h"
#include "services/kvstore.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

const char* const kModeButtons[] = {"btManual", "btParamsAP", "btParamsReg", "btParamsLong", "btParamsATL"};
const char* const kOtherButtons[] = {"btPolarScope", "btSettings"};

class MainMenu : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = Hooks();
    Hooks().tryAutoConnect = [this](std::function<void(int)> done) {
      ++autoConnects_;
      done(2);
    };
    main_ = std::make_unique<Tf_Main>();
  }
  void TearDown() override {
    CLVMConnector::Instance()->Disconnect();
    main_.reset();
    Hooks() = saved_;
    if (sim_) sim_->stop();
    WindowTest::TearDown();
  }
  void StartSimAndConnect() {
    tracker_sim::Config c;
    c.manualClock = true;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
    ConnectOverUdp(*sim_, 200);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  }
  // "enabled bold" per mode button, in kModeButtons order.
  std::vector<std::string> ModeStates() const {
    std::vector<std::string> out;
    for (const char* name : kModeButtons) {
      QPushButton* b = main_->Button(name);
      out.push_back(std::string(b->isEnabled() ? "on" : "off") + (b->font().bold() ? " bold" : ""));
    }
    return out;
  }
  using States = std::vector<std::string>;

  std::unique_ptr<Tf_Main> main_;
  std::unique_ptr<tracker_sim::Simulator> sim_;
  AppHooks saved_;
  int autoConnects_ = 0;
};

TEST_F(MainMenu, ComponentsCarryThePartsNamesAndTexts) {
  const std::pair<const char*, const char*> texts[] = {
      {"btParamsAP", "Astrophotography"},     {"btParamsATL", "Astro Time-lapse"},
      {"btParamsReg", "Regular-Exposure Time-lapse"}, {"btParamsLong", "Long-Exposure Time-lapse"},
      {"btManual", "Manual Control"},         {"btPolarScope", "Polar Clock Utility"},
      {"btSettings", "Settings"}};
  for (const auto& [name, text] : texts) {
    QPushButton* b = main_->Button(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text(), text);
  }
  EXPECT_NE(main_->findChild<QWidget*>("fr_StatusFooter"), nullptr);
}

TEST_F(MainMenu, FirstShowTriesOneSilentConnectionAndEveryShowRefreshes) {
  int footerRefreshes = 0;
  Hooks().refreshFooter = [&] { ++footerRefreshes; };
  fm_.title = "Lumivor Console";
  StartWith(main_.get());
  EXPECT_EQ(autoConnects_, 1);
  EXPECT_EQ(window_->windowTitle(), "Lumivor Console");
  EXPECT_GE(footerRefreshes, 2);  // after the attempt, and the menu's own refresh
  PlainForm other("other");
  fm_.Show(&other);
  other.Close();
  EXPECT_EQ(autoConnects_, 1);
  EXPECT_EQ(ModeStates(), (States{"on", "on", "on", "on", "on"}));
}

// A first start on the serial choice with the tracker there. The attempt holds the window's
// thread (the port's opening pause, the handshake), so it may start only once the window is on
// the screen with everything drawn, a change made after the expose's painting too; and the
// footer's "Connecting..." reaches the screen before the connect goes on. On the offscreen
// platform the screen's grab of a window is its backing store: what has really been painted, set
// against a fresh drawing of the window as it is.
TEST_F(MainMenu, SilentAttemptStartsOnceTheWindowIsDrawnOnScreen) {
  tracker_sim::Config c;
  c.manualClock = true;
  c.pty = true;
  sim_ = std::make_unique<tracker_sim::Simulator>(c);
  sim_->start();
  CConnectorUtil::Instance().SetCommType(1);
  CConnectorUtil::Instance().SetSerialName(sim_->ptyPath());
  Tf_ConnectPopup popup;
  Tf_ConnectPopup::SetInstanceForTesting(&popup);

  struct Sight {
    bool exposed = false;
    QImage onScreen, drawn;
  };
  const auto look = [this] {
    Sight s;
    s.exposed = window_->windowHandle() != nullptr && window_->windowHandle()->isExposed();
    s.onScreen = window_->screen()->grabWindow(window_->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    s.drawn = window_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return s;
  };
  Sight atStart, connecting;
  Hooks().tryAutoConnect = [&](std::function<void(int)> done) {
    ++autoConnects_;
    atStart = look();
    TryAutoConnect(std::move(done));
  };
  // Added after the footer's own listener, so it sees what the footer has painted.
  const int listener = CLVMConnector::Instance()->ConnectingChanged.AddListener([&](bool on) {
    if (on) connecting = look();
  });
  window_->SetMainForm(main_.get());
  window_->show();
  // A change comes just after the window is first painted, before the attempt: a call queued as
  // the window is exposed (the last filter installed on the window sees the expose first).
  QCoreApplication::sendPostedEvents();  // the wait for the expose has begun
  ASSERT_FALSE(window_->windowHandle()->isExposed()) << "the change would be painted with the expose";
  EventSpy exposed(window_->windowHandle(), QEvent::Expose, [this] {
    QMetaObject::invokeMethod(
        main_.get(), [this] { main_->Button("btPolarScope")->setText("Polar Clock"); }, Qt::QueuedConnection);
  });
  Advance(1);  // the connect timer's first millisecond may pass before the window is exposed
  ProcessQueued();
  Advance(1);
  CLVMConnector::Instance()->ConnectingChanged.RemoveListener(listener);
  Tf_ConnectPopup::SetInstanceForTesting(nullptr);

  ASSERT_EQ(autoConnects_, 1);
  EXPECT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(main_->Button("btPolarScope")->text(), "Polar Clock") << "the change came before the attempt";
  EXPECT_TRUE(atStart.exposed);
  ASSERT_FALSE(atStart.onScreen.isNull()) << "nothing painted when the attempt starts";
  EXPECT_TRUE(atStart.onScreen == atStart.drawn) << "the window on the screen is not the window drawn";
  auto* footer = main_->findChild<Tfr_StatusFooter*>("fr_StatusFooter");
  ASSERT_NE(footer, nullptr);
  QWidget* button = footer->ConnectionButton();
  const QRect area(button->mapTo(window_.get(), QPoint(0, 0)), button->size());
  ASSERT_FALSE(connecting.onScreen.isNull()) << "nothing painted when the connect starts";
  EXPECT_TRUE(connecting.onScreen.copy(area) == connecting.drawn.copy(area))
      << "the footer on the screen does not say it is connecting";
  EXPECT_FALSE(connecting.onScreen.copy(area) == atStart.onScreen.copy(area));
}

TEST_F(MainMenu, ButtonsCallTheirHooks) {
  std::vector<std::string> clicked;
  const std::pair<const char*, std::function<void()> AppHooks::*> hooks[] = {
      {"btParamsAP", &AppHooks::paramsAP}, {"btParamsATL", &AppHooks::paramsATL},
      {"btParamsReg", &AppHooks::paramsReg}, {"btParamsLong", &AppHooks::paramsLong},
      {"btManual", &AppHooks::manual}, {"btPolarScope", &AppHooks::polarScope},
      {"btSettings", &AppHooks::settings}};
  StartWith(main_.get());
  for (const auto& [name, member] : hooks) Hooks().*member = [&clicked, n = name] { clicked.push_back(n); };
  for (const auto& [name, member] : hooks) QTest::mouseClick(main_->Button(name), Qt::LeftButton);
  ASSERT_EQ(clicked.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(clicked[i], hooks[i].first);
}

TEST_F(MainMenu, RunningTaskEnablesOnlyItsButtonInBold) {
  StartSimAndConnect();
  StartWith(main_.get());
  EXPECT_EQ(autoConnects_, 0);  // connected already: no attempt
  EXPECT_EQ(ModeStates(), (States{"on", "on", "on", "on", "on"}));
  struct Case {
    int mode;
    States expected;
  } cases[] = {
      {1, {"off", "on bold", "off", "off", "off"}},
      {2, {"off", "off", "on bold", "off", "off"}},
      {3, {"off", "off", "off", "on bold", "off"}},
      {4, {"off", "off", "off", "off", "on bold"}},
  };
  CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
  for (const Case& c : cases) {
    ASSERT_EQ(d->StartTask(MinuteTask(c.mode)), 0) << c.mode;
    EXPECT_EQ(ModeStates(), c.expected) << "mode " << c.mode;
    for (const char* name : kOtherButtons) {
      EXPECT_TRUE(main_->Button(name)->isEnabled());
      EXPECT_FALSE(main_->Button(name)->font().bold());
    }
    ASSERT_EQ(d->StopTask(), 0);
    EXPECT_EQ(ModeStates(), (States{"on", "on", "on", "on", "on"})) << "stopped " << c.mode;
  }
}

TEST_F(MainMenu, ButtonOfEachTaskMode) {
  const std::pair<int, const char*> table[] = {{0, "btManual"},     {1, "btParamsAP"},  {2, "btParamsReg"},
                                               {3, "btParamsLong"}, {4, "btParamsATL"}, {5, nullptr},
                                               {-1, nullptr}};
  for (const auto& [mode, name] : table)
    EXPECT_EQ(main_->ButtonForTask(mode), name == nullptr ? nullptr : main_->Button(name)) << "mode " << mode;
}

TEST_F(MainMenu, AfterADisconnectTheMenuStillShowsTheRunningTask) {
  StartSimAndConnect();
  StartWith(main_.get());
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(MinuteTask(2)), 0);
  CLVMConnector::Instance()->Disconnect();
  // The form above closes: the menu is shown again and refreshed from the kept status and task.
  PlainForm other("other");
  fm_.Show(&other);
  other.Close();
  EXPECT_EQ(ModeStates(), (States{"off", "off", "on bold", "off", "off"}));
  EXPECT_EQ(autoConnects_, 0) << "no second silent attempt";
  // The connector keeps what it saw: stop the task, so the tests that follow find none.
  ConnectOverUdp(*sim_, 200);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice()->StopTask(), 0);
}

TEST_F(MainMenu, RunningTaskStaysBoldAcrossChangesOfStyle) {
  StartSimAndConnect();
  CKVStore(true).SetInt("night_mode", 1);
  StartWith(main_.get());  // the menu shows at night, then the style changes while it shows
  CNightManager::Instance()->Update();
  CNightManager::Instance()->SetMode(0);
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(MinuteTask(2)), 0);  // by day
  QPushButton* running = main_->Button("btParamsReg");
  QPushButton* other = main_->Button("btPolarScope");
  // Bold as shown: the running task's text is wider in its font than in another button's.
  const auto shownBold = [&] {
    return running->fontInfo().bold() && QFontMetrics(running->font()).horizontalAdvance(running->text()) >
                                             QFontMetrics(other->font()).horizontalAdvance(running->text());
  };
  EXPECT_TRUE(shownBold()) << "by day";
  for (int mode : {1, 0, 1}) {
    CNightManager::Instance()->SetMode(mode);
    ProcessQueued();
    EXPECT_TRUE(shownBold()) << (mode == 1 ? "at night" : "by day again");
    EXPECT_EQ(ModeStates(), (States{"off", "off", "on bold", "off", "off"})) << "mode " << mode;
  }
  CNightManager::Instance()->SetMode(0);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice()->StopTask(), 0);
}

TEST_F(MainMenu, RealCloseDisconnectsAndCoveringDoesNot) {
  StartSimAndConnect();
  StartWith(main_.get());
  PlainForm other("other");
  fm_.Show(&other);
  EXPECT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  other.Close();
  window_->close();
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_TRUE(window_->Ending());
}

TEST(TaskRunning, ByStatusAndRecord) {
  const auto status = [](int state, int shots) {
    DeviceStatus s;
    s.state = state;
    s.shotsTaken = shots;
    return HV::Nullable<DeviceStatus>(s);
  };
  const auto task = [](int photos) {
    TaskParams t;
    t.photoCount = photos;
    return HV::Nullable<TaskParams>(t);
  };
  struct Case {
    HV::Nullable<DeviceStatus> s;
    HV::Nullable<TaskParams> t;
    bool running;
  } cases[] = {
      {{}, {}, false},                    // never connected
      {status(0, 0), task(10), false},   // idle
      {status(1, 10), task(10), false},  // all photos taken, mode still reported
      {status(1, 9), task(10), true},
      {status(2, 5000), task(0), true},  // unlimited
      {status(3, 0), {}, true},          // a mode without a record: its count is unknown
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(HV::CAppCore::IsTaskRunning(cases[i].s, cases[i].t), cases[i].running) << i;
}

TEST(AppCore, BrandTableVersionAndModeNames) {
  EXPECT_EQ(HV::CAppCore::AppTitleOf('s'), "Lumivor Console");
  EXPECT_EQ(HV::CAppCore::DeviceNameOf('s'), "Lumivor Rodu/2z");
  EXPECT_EQ(HV::CAppCore::AppTitleOf('k'), "Quillmet App");
  EXPECT_EQ(HV::CAppCore::DeviceNameOf('k'), "Quillmet");
  EXPECT_EQ(HV::CAppCore::AppTitleOf('n'), "Vurerir Console");
  EXPECT_EQ(HV::CAppCore::DeviceNameOf('n'), "Vurerir");
  EXPECT_EQ(HV::CAppCore::AppTitleOf('x'), "");
  EXPECT_EQ(HV::CAppCore::DeviceNameOf('x'), "");
  EXPECT_EQ(HV::CAppCore::Instance()->GetVersionString(), "1.6.0");
  EXPECT_EQ(HV::CAppCore::Instance()->brand, 's');
  const char* names[] = {"Manual", "Astrophotography", "Regular-Exposure Time-lapse", "Long-Exposure Time-lapse",
                         "Astro Time-lapse"};
  for (int m = 0; m < 5; ++m) EXPECT_EQ(HV::GetTaskModeName(m), names[m]);
  EXPECT_EQ(HV::GetTaskModeName(5), "");
  EXPECT_EQ(HV::GetTaskModeName(-1), "");
}

}  // namespace
}  // namespace app_test
