// Manual control against the simulated tracker: a held arrow slews and its release stops, as do
// focus loss, deactivation and closing; the reader stops before a disconnect deletes the device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <string>

#include "app/forms/manual.h"
#include "app/forms/toaster.h"
#include "app/tools_wiring.h"
#include "app/tool_hooks.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"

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
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = sim_->udpPort();
    p.timeoutMs = 200;
    CLVMConnector::Instance()->Connect(&p, {});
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

TEST_F(Manual, DisconnectWhileReadingStopsTheReaderFirst) {
  Connect();
  Open();
  Press(form_->BtnR);
  ASSERT_TRUE(form_->ReaderHeld());
  CLVMConnector::Instance()->Disconnect();  // deletes the device object
  EXPECT_FALSE(form_->ReaderHeld());
  EXPECT_EQ(form_->HeldDirection(), 0);
  ProcessQueued();
  EXPECT_FALSE(form_->AniRetry->isVisibleTo(form_.get()));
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

TEST_F(Manual, StopAnsweredButDeviceGoneSaysCommunicationErrorAndOpensNothing) {
  OpenManualAfterStop(true);  // the question was answered after the device went
  ProcessQueued();
  EXPECT_EQ(fm_.GetCurrentForm(), main_.get()) << "the manual form does not open";
  EXPECT_EQ(TToaster::Instance()->Label()->text(), "Communication error");
  OpenManualAfterStop(false);  // Cancel: nothing at all
  EXPECT_EQ(fm_.GetCurrentForm(), main_.get());
  // The process's toaster takes its band back when the form is covered, before main_ goes.
  PlainForm other("other");
  fm_.Show(&other);
  other.Close();
  ProcessQueued();
}

}  // namespace
}  // namespace app_test
