// The finish check against the simulated tracker on the test clock: the timer's interval with
// its margin and its ceiling, the footer line when the task has finished, a task still going at
// the check, a device that does not answer (estimated line, retries after 5 s and then longer up
// to a minute, the silent reconnect over the serial port, after which the waits start again from
// the shortest), the user's disconnect that ends the schedule beside the Wi-Fi-off-on-run
// disconnect that keeps it, and an unlimited task.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <climits>
#include <cmath>
#include <limits>

#include "app/finish_check.h"
#include "app/lvm_manager.h"
#include "services/connector_util.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

TEST(FinishCheckInterval, MarginBetweenOneAndTwentySecondsAndTheTimersCeiling) {
  struct Case {
    double totalS, elapsedS;
    uint32_t ms;
  } cases[] = {
      {3000, 0, 3003000},          // 100 photos at 30 s: margin 3 s
      {50, 0, 51000},              // 10 at 5 s: margin raised to 1 s
      {600000, 0, 600020000},      // 10000 at 60 s: margin lowered to 20 s
      {50, 50, 1000},              // the end already reached: the margin alone
      {50, 40, 11000},             // 10 s left
      {3.6e9, 0, INT_MAX},         // longer than the timer can wait: checked at its longest wait
      {std::numeric_limits<double>::infinity(), 0, 20000},  // not a time: checked after the margin
      {std::nan(""), 0, 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CFinishCheck::IntervalMs(c.totalS, c.elapsedS), c.ms) << c.totalS << " " << c.elapsedS;
}

class FinishCheck : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    check_ = std::make_unique<CFinishCheck>();
    footer_ = std::make_unique<Tfr_StatusFooter>(&host_);
  }
  void TearDown() override {
    footer_.reset();
    check_.reset();
    DeviceTest::TearDown();
  }
  static TaskParams Task(int photos, double period) {
    TaskParams t;
    t.mode = 1;
    t.framePeriod = t.effectivePeriod = period;
    t.exposure = period / 2;
    t.photoCount = photos;
    t.speed = 0.004178;
    return t;
  }
  void StartTask(int photos, double period) {
    ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(Task(photos, period)), 0);
  }
  // Moves the simulated tracker's clock and then the window's.
  void Run(int64_t simMs, int64_t windowMs) {
    sim_->advance(simMs);
    Advance(windowMs);
  }
  // The tracker over the serial port on the simulator, connected by the silent attempt.
  void ConnectSerial() {
    tracker_sim::Config c = SimConfig();
    c.pty = true;
    StartSim(c);
    CConnectorUtil::Instance().SetCommType(1);
    CConnectorUtil::Instance().SetSerialName(sim_->ptyPath());
    TryAutoConnect(nullptr);
    Advance(1);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  }
  QString Line() const { return footer_->MessageShown() ? footer_->MessageLabel()->text() : QString(); }

  std::unique_ptr<CFinishCheck> check_;
  std::unique_ptr<Tfr_StatusFooter> footer_;
};

TEST_F(FinishCheck, FinishedTaskIsAnnouncedWithTheTimeAndNotCheckedAgain) {
  StartSim();
  Connect();
  StartTask(10, 5);
  ASSERT_TRUE(check_->IsProgressTimerEnabled());
  EXPECT_NEAR(check_->ProgressTimerInterval(), 51000, 500);
  Run(50500, 51000);  // all photos taken, the device still in its mode
  EXPECT_TRUE(Line().startsWith("Astrophotography finished (")) << Line().toStdString();
  EXPECT_TRUE(Line().endsWith("M)")) << Line().toStdString();
  EXPECT_FALSE(check_->IsProgressTimerEnabled());
  EXPECT_EQ(FooterMessage(), Line());
}

TEST_F(FinishCheck, TaskStillGoingIsCheckedAgainFromTheDevicesCount) {
  StartSim();
  Connect();
  StartTask(10, 5);
  Run(40000, 51000);  // 8 of 10 photos
  EXPECT_EQ(Line(), "");
  ASSERT_TRUE(check_->IsProgressTimerEnabled());
  EXPECT_GE(check_->ProgressTimerInterval(), 1000u);
  EXPECT_LE(check_->ProgressTimerInterval(), 11500u);
  Run(10500, check_->ProgressTimerInterval());
  EXPECT_TRUE(Line().startsWith("Astrophotography finished (")) << Line().toStdString();
}

TEST_F(FinishCheck, IdleDeviceAtTheCheckClearsTheLine) {
  StartSim();
  Connect();
  StartTask(10, 5);
  SetFooterMessage("old");
  Run(60000, 51000);  // the task and its end hold are over
  EXPECT_EQ(Line(), "");
  EXPECT_FALSE(check_->IsProgressTimerEnabled());
}

TEST_F(FinishCheck, UnlimitedTaskNeverSetsTheTimer) {
  StartSim();
  Connect();
  StartTask(0, 5);
  EXPECT_FALSE(check_->IsProgressTimerEnabled());
  Run(600000, 600000);
  EXPECT_FALSE(check_->IsProgressTimerEnabled());
  EXPECT_EQ(Line(), "");
}

TEST_F(FinishCheck, UnreachableDeviceIsEstimatedAndReconnectedSilently) {
  ConnectSerial();
  if (HasFatalFailure()) return;
  StartTask(10, 5);

  tracker_sim::FaultRule silence;
  silence.count = 0;  // every request, for ever
  const tracker_sim::RuleId rule = sim_->addRule(silence);
  Run(40000, 51000);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(Line(), "Astrophotography estimated to be finished");
  ASSERT_TRUE(check_->IsProgressTimerEnabled());
  EXPECT_EQ(check_->ProgressTimerInterval(), CFinishCheck::kRetryMs);

  sim_->removeRule(rule);
  Advance(CFinishCheck::kRetryMs);  // no device: a silent attempt, connecting from its timer
  EXPECT_EQ(Line(), "Astrophotography estimated to be finished");
  Advance(1);
  ProcessQueued();
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(Line(), "Astrophotography estimated to be finished");  // the retry stands
  // The silent attempt reached the device: the next check comes after the shortest wait.
  EXPECT_EQ(check_->ProgressTimerInterval(), CFinishCheck::kRetryMs);
  Advance(check_->ProgressTimerInterval());  // the device answers: checked again from its count
  EXPECT_EQ(Line(), "");
  ASSERT_TRUE(check_->IsProgressTimerEnabled());
  Run(10500, check_->ProgressTimerInterval());
  EXPECT_TRUE(Line().startsWith("Astrophotography finished (")) << Line().toStdString();
}

TEST_F(FinishCheck, DeviceThatStaysAwayIsAskedLessOftenUpToOnceAMinute) {
  ConnectSerial();
  if (HasFatalFailure()) return;
  StartTask(10, 5);
  tracker_sim::FaultRule silence;
  silence.count = 0;
  sim_->addRule(silence);
  CConnectorUtil::Instance().SetSerialName("/nonexistent/lumi-tty");  // and the port is gone
  Run(40000, 51000);
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  uint32_t expected[] = {5000, 10000, 20000, 40000, 60000, 60000};
  for (uint32_t ms : expected) {
    ASSERT_TRUE(check_->IsProgressTimerEnabled());
    EXPECT_EQ(check_->ProgressTimerInterval(), ms);
    EXPECT_EQ(Line(), "Astrophotography estimated to be finished");
    Advance(check_->ProgressTimerInterval());
    Advance(1);  // the silent attempt's connect, which fails
    EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  }
}

// A tracker that stayed away for several checks comes back through the check's own silent
// attempt: the waits start again from the shortest. The next check comes 5 s later, not after
// the 40 s the misses had reached: it announces the end, or, when the tracker is gone again by
// then, waits 5 s once more.
TEST_F(FinishCheck, SilentReconnectAfterLongerWaitsStartsTheWaitsAgain) {
  for (const bool staysBack : {true, false}) {
    SCOPED_TRACE(staysBack ? "the tracker stays" : "the tracker goes again");
    ConnectSerial();
    if (HasFatalFailure()) return;
    const std::string port = sim_->ptyPath();
    StartTask(10, 5);
    tracker_sim::FaultRule silence;
    silence.count = 0;
    tracker_sim::RuleId rule = sim_->addRule(silence);
    CConnectorUtil::Instance().SetSerialName("/nonexistent/lumi-tty");
    Run(40000, 51000);  // 8 of 10 photos; the check misses the tracker
    for (uint32_t ms : {5000u, 10000u, 20000u}) {  // three silent attempts that fail
      ASSERT_EQ(check_->ProgressTimerInterval(), ms);
      Advance(ms);
      Advance(1);
      ASSERT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
    }
    ASSERT_EQ(check_->ProgressTimerInterval(), 40000u);
    sim_->removeRule(rule);
    CConnectorUtil::Instance().SetSerialName(port);
    Advance(40000);  // no device: a silent attempt, connecting from its timer
    Advance(1);
    ProcessQueued();
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
    EXPECT_EQ(Line(), "Astrophotography estimated to be finished");
    ASSERT_TRUE(check_->IsProgressTimerEnabled());
    EXPECT_EQ(check_->ProgressTimerInterval(), CFinishCheck::kRetryMs);
    sim_->advance(10500);  // the tracker takes its last photos
    if (!staysBack) rule = sim_->addRule(silence);
    Advance(CFinishCheck::kRetryMs);
    if (staysBack) {
      EXPECT_TRUE(Line().startsWith("Astrophotography finished (")) << Line().toStdString();
      EXPECT_FALSE(check_->IsProgressTimerEnabled());
    } else {
      EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
      EXPECT_EQ(Line(), "Astrophotography estimated to be finished");
      ASSERT_TRUE(check_->IsProgressTimerEnabled());
      EXPECT_EQ(check_->ProgressTimerInterval(), CFinishCheck::kRetryMs);
    }
    LeaveDeviceIdle();
    CLVMConnector::Instance()->Disconnect();
    sim_->stop();
  }
}

// Only the user's Disconnect in the popup ends the schedule: nothing knocks on the tracker or
// connects behind their back afterwards. The disconnect that follows a start with Wi-Fi off on
// run keeps it: the check reconnects at the expected end.
TEST_F(FinishCheck, UsersDisconnectEndsTheScheduleWifiOffOnRunKeepsIt) {
  for (const bool user : {true, false}) {
    SCOPED_TRACE(user ? "the user's disconnect" : "Wi-Fi off on run");
    ConnectSerial();
    if (HasFatalFailure()) return;
    TaskParams task = Task(10, 5);
    task.wifiOffOnRun = !user;
    StartTaskWithConfirmation(task, nullptr);
    ASSERT_EQ(sim_->task().mode, 1);
    if (user) {
      ShowConnectPopup(nullptr);
      ASSERT_EQ(popup_->ActionButton()->text(), "Disconnect");
      popup_->ActionButton()->click();
    }
    ASSERT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
    EXPECT_EQ(check_->IsProgressTimerEnabled(), !user);
    Run(40000, 51000);  // 8 of 10 photos at the expected end
    Advance(1);
    EXPECT_EQ(CLVMConnector::Instance()->GetDevice() != nullptr, !user);
    if (user) {
      Run(20000, 600000);
      EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
      EXPECT_FALSE(check_->IsProgressTimerEnabled());
      EXPECT_EQ(Line(), "");
    } else {
      Advance(CFinishCheck::kRetryMs);  // the device answers: checked again from its count
      ASSERT_TRUE(check_->IsProgressTimerEnabled());
      Run(10500, check_->ProgressTimerInterval());
      EXPECT_TRUE(Line().startsWith("Astrophotography finished (")) << Line().toStdString();
    }
    LeaveDeviceIdle();
    CLVMConnector::Instance()->Disconnect();
    sim_->stop();
  }
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST_F(FinishCheck, TaskTheDeviceStartedByItselfHasItsRecordReadOutsideTheEvent) {
  StartSim();
  Connect();
  ASSERT_FALSE(CLVMConnector::Instance()->GetTaskParams().HasValue());
  sim_->pokeInt(48, 5000, 4);  // 5 s per photo
  sim_->pokeInt(52, 10, 4);    // 10 photos
  ASSERT_EQ(sim_->writeRegister(32, 1), '=');
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->ReadStatus(nullptr), 0);
  // A mode without a record is no task yet: nothing scheduled inside the event.
  EXPECT_FALSE(check_->IsProgressTimerEnabled());
  ProcessQueued();
  ASSERT_TRUE(CLVMConnector::Instance()->GetTaskParams().HasValue());
  EXPECT_EQ(CLVMConnector::Instance()->GetTaskParams().Value().photoCount, 10);
  EXPECT_TRUE(check_->IsProgressTimerEnabled());
  EXPECT_TRUE(dialogs_.Requests().empty());  // no exception was reported
}

}  // namespace
}  // namespace app_test
