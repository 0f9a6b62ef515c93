// Manual control against the simulated tracker: a held arrow slews and its release stops, as do
// focus loss, deactivation and closing; the reader stops before a disconnect deletes the device;
// the busy indicator while reads fail or the stop is retried; and the way in from the main menu,
// which stops a running task first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include "app/app_hooks.h"
#include "app/forms/manual.h"
#include "app/forms/status_footer.h"
#include "app/forms/toaster.h"
#include "app/tool_hooks.h"
#include "app/tools_wiring.h"
#include "platform/std/dispatcher.h"
#include "services/astro_format.h"
#include "services/device_registers.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

using namespace std::chrono_literals;

class Manual : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = ToolsHooks();
    ToolsHooks() = {};
    ToolsHooks().showConnectPopup = [this](std::function<void(int)> done) {
      ++popups_;
      if (done) done(2);
    };
    main_ = std::make_unique<PlainForm>("main");
    StartWith(main_.get());
    form_ = std::make_unique<Tf_Manual>();
  }
  void TearDown() override {
    if (fm_.GetCurrentForm() == form_.get()) form_->Close();
    CLVMConnector::Instance()->Disconnect();
    form_.reset();
    main_.reset();
    if (sim_) sim_->stop();
    ToolsHooks() = saved_;
    WindowTest::TearDown();
  }
  void Connect() {
    tracker_sim::Config c;
    c.manualClock = true;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
    ConnectOverUdp(*sim_, 200);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  }
  void Open() {
    fm_.Show(form_.get());
    ProcessQueued();
  }
  // Waits (on the simulator's log, bounded) until it received the frame.
  bool Received(const std::string& frame) {
    return sim_->waitForLog(
        [&](const tracker_sim::LogEntry& e) {
          return e.dir == tracker_sim::LogDir::Received && std::string(e.bytes.begin(), e.bytes.end()) == frame;
        },
        5000ms);
  }
  int Count(const std::string& frame) const {
    int n = 0;
    for (const auto& e : sim_->log())
      if (e.dir == tracker_sim::LogDir::Received && std::string(e.bytes.begin(), e.bytes.end()) == frame) ++n;
    return n;
  }
  void Press(QPushButton* b) { QTest::mousePress(b, Qt::LeftButton); }

  ToolHooks saved_;
  std::unique_ptr<tracker_sim::Simulator> sim_;
  std::unique_ptr<PlainForm> main_;
  std::unique_ptr<Tf_Manual> form_;
  int popups_ = 0;
};

TEST_F(Manual, HeldArrowSlewsAndReleaseStops) {
  Connect();
  Open();
  sim_->clearLog();
  Press(form_->BtnR);
  EXPECT_EQ(form_->HeldDirection(), 1);
  EXPECT_TRUE(Received(":J1\r")) << "the slew starts";
  EXPECT_TRUE(form_->ReaderHeld()) << "reading while held";
  EXPECT_EQ(Count(":K1\r") + Count(":L1\r"), 0) << "no stop while held";
  QTest::mouseRelease(form_->BtnR, Qt::LeftButton);
  EXPECT_TRUE(Received(":K1\r")) << "release stops";
  EXPECT_FALSE(form_->ReaderHeld());
  EXPECT_EQ(form_->HeldDirection(), 0);
}

TEST_F(Manual, LostReleaseStillStops) {
  Connect();
  Open();
  struct Case {
    const char* what;
    std::function<void()> lose;
  };
  const Case cases[] = {
      {"window deactivated",
       [this] {
         QEvent e(QEvent::WindowDeactivate);
         QApplication::sendEvent(window_.get(), &e);
       }},
      {"covered by another form",
       [this] {
         PlainForm other("other");
         fm_.Show(&other);
         ProcessQueued();
         other.Close();
         ProcessQueued();
       }},
      {"form closed", [this] { form_->Close(); }},
  };
  for (const Case& c : cases) {
    if (fm_.GetCurrentForm() != form_.get()) Open();
    sim_->clearLog();
    Press(form_->BtnL);
    ASSERT_TRUE(Received(":J1\r")) << c.what;
    c.lose();
    EXPECT_TRUE(Received(":K1\r")) << c.what << ": the release steps ran";
    EXPECT_EQ(form_->HeldDirection(), 0) << c.what;
    EXPECT_FALSE(form_->BtnL->isDown()) << c.what;
    // A late release sends no second stop.
    const int stops = Count(":K1\r");
    QTest::mouseRelease(form_->BtnL, Qt::LeftButton);
    EXPECT_EQ(Count(":K1\r"), stops) << c.what;
  }
}

TEST_F(Manual, ArrowButtonsTakeNoKeyboardFocus) {
  for (QPushButton* b : {form_->BtnL, form_->BtnR}) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

// The window's dispatcher replaced by the pumped test dispatcher for one test: what the reader
// and the motion tasks post waits in its queue until the test pumps it on this thread, so the
// hand-over goes through a lock ThreadSanitizer sees (Qt's own event queue it cannot).
class PumpedDispatcher {
 public:
  PumpedDispatcher() : previous_(&plat::Dispatcher()) { plat::SetDispatcher(&queue_); }
  ~PumpedDispatcher() {
    queue_.Pump();
    plat::SetDispatcher(previous_);
  }
  PumpedDispatcher(const PumpedDispatcher&) = delete;
  PumpedDispatcher& operator=(const PumpedDispatcher&) = delete;
  plat::QueueDispatcher* operator->() { return &queue_; }

 private:
  plat::IDispatcher* previous_;
  plat::QueueDispatcher queue_;
};

TEST_F(Manual, DisconnectWhileReadingStopsTheReaderFirst) {
  PumpedDispatcher pumped;
  Connect();
  Open();
  Press(form_->BtnR);
  ASSERT_TRUE(form_->ReaderHeld());
  // Readings keep coming while the arrow is held (the pause between reads runs on the test
  // clock, which moves on by itself here); each reaches the form only through the queue.
  int pumpedReadings = 0;
  for (int i = 0; i < 500 && pumpedReadings < 5; ++i) pumpedReadings += pumped->PumpFor(10);
  ASSERT_GE(pumpedReadings, 5);
  ASSERT_TRUE(form_->CurrentPosition().has_value());
  CLVMConnector::Instance()->Disconnect();  // a read is likely in flight; the device object goes
  EXPECT_FALSE(form_->ReaderHeld());
  EXPECT_EQ(form_->HeldDirection(), 0);
  pumped->Pump();  // readings posted before the stop arrive harmlessly
  ProcessQueued();
  EXPECT_FALSE(form_->AniRetry->isVisibleTo(form_.get()));
  EXPECT_TRUE(form_->CurrentPosition().has_value()) << "the last amount stays";
  QTest::mouseRelease(form_->BtnR, Qt::LeftButton);  // nothing to stop any more
}

TEST_F(Manual, NotConnectedArrowsDoNothingAndShowOpensThePopup) {
  Open();
  EXPECT_EQ(popups_, 1);
  Press(form_->BtnR);
  EXPECT_EQ(form_->HeldDirection(), 0);
  EXPECT_FALSE(form_->ReaderHeld());
  QTest::mouseRelease(form_->BtnR, Qt::LeftButton);
  EXPECT_EQ(form_->LbTurnAmount->text(), "---");
  EXPECT_FALSE(form_->BtnReset->isEnabled());
}

TEST_F(Manual, TurnedAmountFromTheZeroMark) {
  Connect();
  Open();
  // The first-good reader posts the axis position; wait for it through the queue.
  for (int i = 0; i < 200 && !form_->CurrentPosition(); ++i) {
    ProcessQueued();
    QTest::qWait(5);
  }
  ASSERT_TRUE(form_->CurrentPosition());
  EXPECT_TRUE(form_->BtnReset->isEnabled());
  form_->BtnReset->click();
  EXPECT_EQ(form_->LbTurnAmount->text(), QString::fromUtf8("0°00′"));
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// Waits (bounded, real time) for what the reader or a motion task posts to the GUI thread.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    ProcessQueued();
    QTest::qWait(5);
  }
  return done();
}

tracker_sim::FaultRule DropAll(char letter) {
  tracker_sim::FaultRule r;
  r.match.letter = letter;
  r.count = 0;  // for ever
  return r;
}

TEST_F(Manual, RetryIndicatorWhileReadsFail) {
  Connect();
  Open();
  ASSERT_TRUE(Eventually([this] { return form_->CurrentPosition().has_value(); }));
  EXPECT_FALSE(form_->AniRetry->isVisibleTo(form_.get()));
  Press(form_->BtnR);
  const tracker_sim::RuleId drop = sim_->addRule(DropAll('j'));  // no position reply any more
  EXPECT_TRUE(Eventually([this] { return form_->AniRetry->isVisibleTo(form_.get()); })) << "reads fail: busy";
  const double kept = *form_->CurrentPosition();
  EXPECT_EQ(form_->LbTurnAmount->text().toStdString(), HV::FormatDegMin(std::fabs(kept)))
      << "the last known amount stays";
  sim_->removeRule(drop);
  Advance(Tf_Manual::kReadPauseMs);  // the reader's pause between reads
  EXPECT_TRUE(Eventually([this] { return !form_->AniRetry->isVisibleTo(form_.get()); })) << "a good read again";
  QTest::mouseRelease(form_->BtnR, Qt::LeftButton);
}

TEST_F(Manual, RetryIndicatorWhileTheStopIsRetried) {
  // Connected while the form is shown: the form listens to the motion tasks' retry state.
  Open();
  Connect();
  ProcessQueued();
  ASSERT_TRUE(Eventually([this] { return form_->CurrentPosition().has_value(); }));
  Press(form_->BtnL);
  ASSERT_TRUE(Received(":J1\r"));
  const tracker_sim::RuleId drop = sim_->addRule(DropAll('K'));  // the stop goes unanswered
  QTest::mouseRelease(form_->BtnL, Qt::LeftButton);
  EXPECT_FALSE(form_->ReaderHeld()) << "no reader: only the stop's retries can show";
  EXPECT_TRUE(Eventually([this] { return form_->AniRetry->isVisibleTo(form_.get()); })) << "the stop is retried";
  sim_->removeRule(drop);
  Advance(200);  // the stop task's next attempt
  EXPECT_TRUE(Eventually([this] { return !form_->AniRetry->isVisibleTo(form_.get()); })) << "the stop went through";
  EXPECT_TRUE(Received(":K1\r"));
}

// Opening manual control from the main menu: the in-progress check, then the running task is
// stopped before the form opens.
class ManualOpen : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    savedTools_ = ToolsHooks();
    ToolsHooks() = {};
    ToolsHooks().setFooterMessage = [](const char* text) { SetFooterMessage(QString::fromUtf8(text)); };
    savedApp_ = Hooks();
    Hooks().refreshFooter = [this] { ++footerRefreshes_; };
    manual_ = std::make_unique<Tf_Manual>();
    Tf_Manual::SetInstanceForTesting(manual_.get());
  }
  void TearDown() override {
    if (Opened()) {
      manual_->Close();
      ProcessQueued();
    }
    Tf_Manual::SetInstanceForTesting(nullptr);
    manual_.reset();
    ToolsHooks() = savedTools_;
    Hooks() = savedApp_;
    DeviceTest::TearDown();
  }
  static TaskParams Task(int photos) {
    TaskParams t;
    t.mode = 1;
    t.framePeriod = t.effectivePeriod = 60;
    t.exposure = 30;
    t.photoCount = photos;
    t.speed = 0.004178;
    return t;
  }
  void StartTask(int photos) { ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(Task(photos)), 0); }
  bool Opened() { return fm_.GetCurrentForm() == manual_.get(); }

  std::unique_ptr<Tf_Manual> manual_;
  ToolHooks savedTools_;
  AppHooks savedApp_;
  int footerRefreshes_ = 0;
};

TEST_F(ManualOpen, IdleDeviceOpensAtOnceWithoutAQuestion) {
  StartSim();
  Connect();
  SetFooterMessage("Astrophotography estimated to be finished");
  OpenManual();
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_TRUE(Opened());
  EXPECT_TRUE(FooterMessage().isEmpty()) << "the footer message is cleared";
  EXPECT_EQ(footerRefreshes_, 1) << "the main menu's footer follows the check";
}

TEST_F(ManualOpen, StopAnsweredStopsTheRunningTaskThenOpens) {
  StartSim();
  Connect();
  struct Case {
    int answer;
    int modeAfter;
    bool opened;
  } cases[] = {{2, 1, false}, {1, 0, true}};  // Cancel, then Stop
  StartTask(10);
  for (const Case& c : cases) {
    dialogs_.Clear();
    dialogs_.SetNextAnswer(c.answer);
    OpenManual();
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    EXPECT_EQ(dialogs_.Requests()[0].text, "Astrophotography is in progress. Proceed to stop?");
    EXPECT_FALSE(Opened()) << "nothing before the answer";
    ProcessQueued();
    EXPECT_EQ(sim_->task().mode, c.modeAfter) << "answer " << c.answer;
    EXPECT_EQ(Opened(), c.opened) << "answer " << c.answer;
  }
}

TEST_F(ManualOpen, AllPhotosTakenSaysAlreadyDoneSendsNoStopAndOpens) {
  tracker_sim::Config c = SimConfig();
  c.timings.finishHoldMs = 3600 * 1000;  // the device keeps the finished task's mode
  StartSim(c);
  Connect();
  StartTask(2);
  sim_->advance(2 * 60 * 1000 + 1000);
  sim_->clearLog();
  OpenManual();
  EXPECT_TRUE(dialogs_.Requests().empty()) << "a finished task is not running: no question";
  EXPECT_EQ(ToastText(), "Astrophotography already done");
  EXPECT_EQ(sim_->task().mode, 1) << "no stop sent";
  for (const auto& e : sim_->log())
    if (e.dir == tracker_sim::LogDir::Received) {
      EXPECT_NE(std::string(e.bytes.begin(), e.bytes.end()).rfind(":N", 0), 0u) << "no register written";
    }
  EXPECT_TRUE(Opened());
}

TEST_F(ManualOpen, FailedStopDisconnectsSaysSoAndOpensNothing) {
  StartSim();
  Connect();
  StartTask(10);
  dialogs_.SetNextAnswer(1);
  OpenManual();
  tracker_sim::FaultRule refuse;  // the run register refuses the stop
  refuse.match.reg = DeviceRegister::RegRunCommand;
  refuse.action = tracker_sim::FaultAction::Refuse;
  refuse.count = 0;
  sim_->addRule(refuse);
  ProcessQueued();
  EXPECT_EQ(ToastText(), "Communication error");
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_FALSE(Opened());
}

TEST_F(ManualOpen, DeviceGoneAfterTheQuestionSaysCommunicationErrorAndSendsNothing) {
  StartSim();
  Connect();
  StartTask(10);
  dialogs_.SetNextAnswer(1);
  OpenManual();
  CLVMConnector::Instance()->Disconnect();  // while the question is open
  sim_->clearLog();
  ProcessQueued();
  EXPECT_EQ(ToastText(), "Communication error");
  EXPECT_TRUE(sim_->log().empty()) << "nothing sent";
  EXPECT_EQ(sim_->task().mode, 1);
  EXPECT_FALSE(Opened());
}

}  // namespace
}  // namespace app_test
