// Manual control against the simulated tracker: a held arrow slews (speed and direction read back
// from the simulated axis) and its release stops, as do focus loss, deactivation and closing; the
// release reads where the axis came to rest; the reader stops before a disconnect deletes the
// device, and a held arrow's axis is stopped before the session ends; the busy indicator while
// reads fail or a slew or stop is retried; and the way in from the main menu, which stops a
// running task first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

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

// Mended: the form heard the motion tasks' retry state only for a connection made while it was
// shown; opened on an existing connection, a press that reached no tracker showed nothing.
TEST_F(Manual, RetryIndicatorWhileASlewOrStopIsRetried) {
  struct Case {
    const char* what;
    bool connectFirst;  // the form opens on an existing connection
    char dropped;       // the command that goes unanswered
  };
  const Case cases[] = {
      {"the stop, connected while shown", false, 'K'},
      {"the stop, shown on a connection", true, 'K'},
      {"the slew, shown on a connection", true, 'f'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.connectFirst) {
      Connect();
      Open();
    } else {
      Open();
      Connect();
    }
    ProcessQueued();
    ASSERT_TRUE(Eventually([this] { return form_->CurrentPosition().has_value(); }));
    sim_->clearLog();
    tracker_sim::RuleId drop = 0;
    if (c.dropped == 'f') {
      // The slew's status read goes unanswered (position reads still succeed): it is retried.
      drop = sim_->addRule(DropAll('f'));
      Press(form_->BtnL);
    } else {
      Press(form_->BtnL);
      ASSERT_TRUE(Received(":J1\r"));
      drop = sim_->addRule(DropAll('K'));  // the stop goes unanswered
      QTest::mouseRelease(form_->BtnL, Qt::LeftButton);
      // The reader waits for the stop to go through: only the stop's retries can show.
    }
    EXPECT_TRUE(Eventually([this] { return form_->AniRetry->isVisibleTo(form_.get()); })) << "retried";
    sim_->removeRule(drop);
    Advance(200);  // the task's next attempt
    EXPECT_TRUE(Eventually([this] { return !form_->AniRetry->isVisibleTo(form_.get()); })) << "went through";
    EXPECT_TRUE(Received(std::string(":") + c.dropped + "1\r"));
    if (c.dropped == 'f') QTest::mouseRelease(form_->BtnL, Qt::LeftButton);
    form_->Close();
    ProcessQueued();
    CLVMConnector::Instance()->Disconnect();
    sim_->stop();
    sim_.reset();
  }
}

// The axis position in radians of a simulator position in steps.
double Radians(double steps) {
  return steps / tracker_sim::DeviceConstants{}.stepsPerRevolution * 2 * std::numbers::pi;
}

// What the arrows send, read back from the simulated axis: 48 times the sidereal rate, right
// forward and left backward, slewing at low speed.
TEST_F(Manual, ArrowsSlewAtTheManualSpeedInTheirDirection) {
  Connect();
  Open();
  const tracker_sim::DeviceConstants k;
  const double stepsPerSecond = Tf_Manual::kSlewSpeed / (2 * std::numbers::pi) * k.stepsPerRevolution;
  struct Case {
    const char* what;
    QPushButton* Tf_Manual::*button;
    int sign;
  };
  const Case cases[] = {{"right", &Tf_Manual::BtnR, +1}, {"left", &Tf_Manual::BtnL, -1}};
  for (const Case& c : cases) {
    QPushButton* b = (*form_).*c.button;
    Press(b);
    ASSERT_TRUE(Eventually([this] { return sim_->axis(1).motion == tracker_sim::Motion::Running; })) << c.what;
    const tracker_sim::AxisState a = sim_->axis(1);
    EXPECT_FALSE(a.gotoMode) << c.what;
    EXPECT_FALSE(a.highSpeed) << c.what;
    EXPECT_EQ(a.backward, c.sign < 0) << c.what;
    // The step period is whole timer ticks: within half a tick of the exact speed.
    EXPECT_NEAR(a.velocity, c.sign * stepsPerSecond, stepsPerSecond / a.period) << c.what;
    EXPECT_EQ(sim_->axis(2).motion, tracker_sim::Motion::Stopped) << c.what << ": the second axis stays";
    QTest::mouseRelease(b, Qt::LeftButton);
    ASSERT_TRUE(Received(":K1\r")) << c.what;
    sim_->advance(1000);  // the stop ramp ends
    ASSERT_TRUE(Eventually([this] { return sim_->axis(1).motion == tracker_sim::Motion::Stopped; })) << c.what;
    sim_->clearLog();
  }
}

// Mended: the reader stopped at the release, so the angle (and Zero) kept the reading from
// before the axis had run down.
TEST_F(Manual, ReleaseReadsWhereTheAxisCameToRest) {
  Connect();
  Open();
  ASSERT_TRUE(Eventually([this] { return form_->CurrentPosition().has_value(); }));
  const double oneStep = Radians(1);
  Press(form_->BtnR);
  ASSERT_TRUE(Received(":J1\r"));
  sim_->advance(10 * 1000);  // ten seconds of turning
  const double turning = Radians(sim_->axis(1).position);
  ASSERT_TRUE(Eventually([&] { return std::fabs(form_->CurrentPosition().value_or(0) - turning) < oneStep; }))
      << "read while held";
  QTest::mouseRelease(form_->BtnR, Qt::LeftButton);
  ASSERT_TRUE(Received(":K1\r"));
  sim_->advance(1000);  // the axis runs down and stands
  const double rest = Radians(sim_->axis(1).position);
  ASSERT_GT(rest - turning, 10 * oneStep) << "the axis ran on after the stop";
  EXPECT_TRUE(Eventually([&] { return std::fabs(*form_->CurrentPosition() - rest) < oneStep; }))
      << "the angle shows where the axis stands";
  EXPECT_EQ(form_->LbTurnAmount->text().toStdString(), HV::FormatDegMin(*form_->CurrentPosition()));
  form_->BtnReset->click();
  EXPECT_NEAR(form_->ZeroPosition(), rest, oneStep) << "Zero marks where the axis stands";
  // One reading: the reader has ended.
  sim_->clearLog();
  Advance(10 * Tf_Manual::kReadPauseMs);
  ProcessQueued();
  EXPECT_EQ(Count(":j1\r"), 0);
}

// Mended: a disconnect while an arrow was held sent no stop, and a link that outlived the
// disconnect left the axis turning. One stop goes out first, before the session ends.
TEST_F(Manual, DisconnectWhileAnArrowIsHeldStopsTheAxisFirst) {
  struct Case {
    const char* what;
    bool held;
    bool wifiOff;          // the user's Wi-Fi-off-on-disconnect choice
    const char* endFrame;  // how the session ends (the mark's register chosen, or Wi-Fi off)
  };
  const Case cases[] = {
      {"held, the disconnect mark", true, false, ":C17000\r"},
      {"held, Wi-Fi off", true, true, ":W10C0100\r"},
      {"nothing held: no stop", false, false, ":C17000\r"},
  };
  Connect();
  Open();
  CLVMConnector* connector = CLVMConnector::Instance();
  for (const Case& c : cases) {
    if (connector->GetDevice() == nullptr) {
      sim_->setWifi(true);
      ConnectOverUdp(*sim_, 200);
      ASSERT_NE(connector->GetDevice(), nullptr) << c.what;
    }
    ASSERT_TRUE(Eventually([this] { return form_->CurrentPosition().has_value(); })) << c.what;
    if (c.held) {
      Press(form_->BtnR);
      ASSERT_TRUE(Received(":J1\r")) << c.what;
    }
    sim_->clearLog();
    connector->wifiOffOnDisconnect = c.wifiOff;
    connector->Disconnect();
    connector->wifiOffOnDisconnect = false;
    std::vector<std::string> frames;
    for (const auto& e : sim_->log())
      if (e.dir == tracker_sim::LogDir::Received) frames.emplace_back(e.bytes.begin(), e.bytes.end());
    const auto stop = std::find(frames.begin(), frames.end(), ":K1\r");
    const auto end = std::find(frames.begin(), frames.end(), c.endFrame);
    ASSERT_NE(end, frames.end()) << c.what << ": the session ended";
    EXPECT_EQ(Count(":K1\r"), c.held ? 1 : 0) << c.what;
    if (c.held) {
      EXPECT_LT(stop, end) << c.what << ": the stop before the session's end";
      EXPECT_NE(sim_->axis(1).motion, tracker_sim::Motion::Running) << c.what;
    }
    EXPECT_EQ(form_->HeldDirection(), 0) << c.what;
    QTest::mouseRelease(form_->BtnR, Qt::LeftButton);  // nothing to stop any more
    sim_->advance(1000);
  }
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
