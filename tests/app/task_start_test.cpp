// The task start with its in-progress check against the simulated tracker: an idle device starts
// at once, a running task asks first (OK starts, Cancel changes nothing), the device vanishing
// while the question is open, the form's fresh record and its error, a start the device refuses,
// a start with Wi-Fi off on run and the disconnect that follows, a failed status read, and the
// connect popup left without a connection.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "app/lvm_manager.h"
#include "services/connector_util.h"
#include "services/device_registers.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

// A mode form's record source: the record it builds, or its error text.
class FakeForm : public ITaskRecordSource {
 public:
  bool BuildTaskRecord(TaskParams& out, QString& error) override {
    ++builds;
    if (!error_.isEmpty()) {
      error = error_;
      return false;
    }
    out = record;
    return true;
  }
  TaskParams record;
  QString error_;
  int builds = 0;
};

class TaskStart : public DeviceTest {
 protected:
  // The device's mode and photo limit, read afresh.
  std::pair<int, int> DeviceTask() {
    CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
    if (d == nullptr) return {-1, -1};
    DeviceStatus s;
    EXPECT_EQ(d->ReadStatus(&s), 0);
    TaskParams t;
    if (s.state != 0) {
      EXPECT_EQ(d->ReadTaskParams(&t), 0);
    }
    return {s.state, s.state != 0 ? t.photoCount : 0};
  }
  InProgressCallback Recorder() {
    return [this](bool p, bool c) { answers_.push_back({p, c}); };
  }
  std::vector<std::pair<bool, bool>> answers_;
};

using Answers = std::vector<std::pair<bool, bool>>;

TEST_F(TaskStart, IdleDeviceStartsAtOnceWithoutAQuestion) {
  StartSim();
  Connect();
  ConfirmIfTaskInProgress("Proceed to stop?", "Stop", Recorder());
  EXPECT_EQ(answers_, (Answers{{true, true}}));  // before the call returned
  StartTaskWithConfirmation(MinuteTask(1, 10), nullptr);
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_EQ(DeviceTask(), std::make_pair(1, 10));
}

TEST_F(TaskStart, RunningTaskIsAskedAboutAndOnlyOkGoesOn) {
  StartSim();
  Connect();
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(MinuteTask(1, 10)), 0);
  struct Case {
    int answer;
    Answers answers;
  } cases[] = {{2, {}}, {1, {{true, true}}}};
  for (const Case& c : cases) {
    dialogs_.Clear();
    answers_.clear();
    dialogs_.SetNextAnswer(c.answer);
    ConfirmIfTaskInProgress("Proceed to stop?", "Stop", Recorder());
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    EXPECT_EQ(dialogs_.Requests()[0].text, "Astrophotography is in progress. Proceed to stop?");
    EXPECT_TRUE(dialogs_.Requests()[0].twoButtons);
    EXPECT_TRUE(answers_.empty());  // nothing before the answer
    ProcessQueued();
    EXPECT_EQ(answers_, c.answers) << "answer " << c.answer;
  }
  EXPECT_EQ(DeviceTask(), std::make_pair(1, 10));
}

TEST_F(TaskStart, RunQuestionNamesBothModesAndCancelLeavesTheRunningTask) {
  StartSim();
  Connect();
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(MinuteTask(1, 10)), 0);
  dialogs_.SetNextAnswer(2);
  StartTaskWithConfirmation(MinuteTask(2, 20), nullptr);
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text, "Astrophotography is in progress. Run a new Regular-Exposure Time-lapse?");
  ProcessQueued();
  EXPECT_EQ(DeviceTask(), std::make_pair(1, 10));
  // Once the task is stopped, the start goes ahead without a question.
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StopTask(), 0);
  dialogs_.Clear();
  StartTaskWithConfirmation(MinuteTask(2, 20), nullptr);
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_EQ(DeviceTask(), std::make_pair(2, 20));
}

TEST_F(TaskStart, DeviceGoneWhileTheQuestionIsOpenStartsNothing) {
  StartSim();
  Connect();
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(MinuteTask(1, 10)), 0);
  dialogs_.SetNextAnswer(1);
  StartTaskWithConfirmation(MinuteTask(2, 20), nullptr);
  CLVMConnector::Instance()->Disconnect();
  ProcessQueued();
  EXPECT_EQ(ToastText(), "Failed to run task");
  Connect();
  EXPECT_EQ(DeviceTask(), std::make_pair(1, 10));
}

TEST_F(TaskStart, StartUsesTheFormsFreshRecordAndNotOneWithAnError) {
  StartSim();
  Connect();
  FakeForm form;
  form.record = MinuteTask(3, 7);
  StartTaskWithConfirmation(MinuteTask(3, 99), &form);
  EXPECT_EQ(form.builds, 1);
  EXPECT_EQ(DeviceTask(), std::make_pair(3, 7));

  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StopTask(), 0);
  form.error_ = "Exposure is longer than the interval";
  StartTaskWithConfirmation(MinuteTask(3, 99), &form);
  EXPECT_EQ(ToastText(), "Exposure is longer than the interval");
  EXPECT_EQ(DeviceTask(), std::make_pair(0, 0));
}

TEST_F(TaskStart, StartTheDeviceRefusesSaysSoDisconnectsAndRunsNothing) {
  StartSim();
  Connect();
  TToaster::Instance()->Label()->clear();  // no toast of an earlier test counts
  tracker_sim::FaultRule refuse;  // the run register refuses the mode
  refuse.match.letter = 'N';
  refuse.match.reg = DeviceRegister::RegRunCommand;
  refuse.action = tracker_sim::FaultAction::Refuse;
  refuse.count = 0;
  sim_->addRule(refuse);
  StartTaskWithConfirmation(MinuteTask(2, 20), nullptr);
  ProcessQueued();
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_EQ(ToastText(), "Failed to run task");
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(sim_->task().mode, 0) << "nothing runs";
}

// A task that switches the device's Wi-Fi off for its run: started, then the session ends at
// once, as the user's Wi-Fi-off-on-disconnect choice says; the task runs on.
TEST_F(TaskStart, WifiOffOnRunStartsThenEndsTheSession) {
  struct Case {
    const char* what;
    bool wifiOffOnRun;
    bool wifiOffOnDisconnect;
    const char* endFrame;  // how the session ends (the mark's register chosen, or Wi-Fi off); null: it goes on
  };
  const Case cases[] = {
      {"Wi-Fi stays on: still connected", false, false, nullptr},
      {"Wi-Fi off on run: the disconnect mark", true, false, ":C17000\r"},
      {"Wi-Fi off on run and on disconnect: Wi-Fi off", true, true, ":W10C0100\r"},
  };
  StartSim();
  TToaster::Instance()->Label()->clear();  // no toast of an earlier test counts
  CLVMConnector* connector = CLVMConnector::Instance();
  for (const Case& c : cases) {
    if (connector->GetDevice() == nullptr) {
      sim_->setWifi(true);
      Connect();
    }
    ASSERT_EQ(connector->GetDevice()->StopTask(), 0) << c.what;
    sim_->clearLog();
    TaskParams t = MinuteTask(2, 20);
    t.wifiOffOnRun = c.wifiOffOnRun;
    connector->wifiOffOnDisconnect = c.wifiOffOnDisconnect;
    StartTaskWithConfirmation(t, nullptr);
    ProcessQueued();
    connector->wifiOffOnDisconnect = false;
    EXPECT_NE(ToastText(), "Failed to run task") << c.what;
    EXPECT_EQ(sim_->task().mode, 2) << c.what << ": started and running on";
    EXPECT_EQ(sim_->task().latched.reg72, c.wifiOffOnRun ? 1 : 0) << c.what;
    EXPECT_EQ(connector->GetDevice() == nullptr, c.endFrame != nullptr) << c.what;
    std::vector<std::string> frames;
    for (const auto& e : sim_->log())
      if (e.dir == tracker_sim::LogDir::Received) frames.emplace_back(e.bytes.begin(), e.bytes.end());
    const auto start = std::find(frames.begin(), frames.end(), ":N102\r");  // mode 2 into the run register
    ASSERT_NE(start, frames.end()) << c.what;
    if (c.endFrame != nullptr) {
      EXPECT_NE(std::find(start, frames.end(), c.endFrame), frames.end()) << c.what << ": the session ended after";
    } else {
      EXPECT_EQ(std::find(frames.begin(), frames.end(), ":C17000\r"), frames.end()) << c.what;
    }
  }
}

TEST_F(TaskStart, FailedStatusReadDisconnectsAndAnswersFalse) {
  StartSim();
  Connect();
  sim_->setWifi(false);
  ConfirmIfTaskInProgress("Proceed to stop?", "Stop", Recorder());
  EXPECT_EQ(answers_, (Answers{{false, false}}));
  EXPECT_EQ(ToastText(), "Failed to check status");
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
}

TEST_F(TaskStart, NotConnectedOpensThePopupAndLeavingItEndsQuietly) {
  CConnectorUtil::Instance().SetCommType(1);
  CConnectorUtil::Instance().SetSerialName("/nonexistent/lumi-tty");
  ConfirmIfTaskInProgress("Proceed to stop?", "Stop", Recorder());
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kShown);
  Advance(1);
  QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  ProcessQueued();
  EXPECT_TRUE(answers_.empty());
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(TaskStart, ConnectingThroughThePopupContinuesTheCheck) {
  tracker_sim::Config c = SimConfig();
  c.pty = true;
  StartSim(c);
  CConnectorUtil::Instance().SetCommType(1);
  CConnectorUtil::Instance().SetSerialName(sim_->ptyPath());
  ConfirmIfTaskInProgress("Proceed to stop?", "Stop", Recorder());
  EXPECT_TRUE(answers_.empty());
  Advance(1);
  EXPECT_EQ(answers_, (Answers{{true, true}}));
}

// The in-progress check and the start hold the window's thread: the busy cursor shows for every
// conversation of theirs.
TEST_F(TaskStart, CheckAndStartTalkToTheDeviceUnderTheBusyCursor) {
  StartSim();
  Connect();
  BusyProbe probe;
  StartTaskWithConfirmation(MinuteTask(1, 10), nullptr);
  EXPECT_GT(probe.busy, 0);
  EXPECT_EQ(probe.idle, 0);
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_EQ(DeviceTask(), std::make_pair(1, 10));
}

}  // namespace
}  // namespace app_test
