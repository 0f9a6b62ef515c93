// The shooting-mode form base against the simulated tracker, with a small mode form of the
// test's own: it follows the device (a task of its mode locks it and shows the task, Stop stays
// enabled whatever the inputs say), Run refuses an input error with a toast, asks for a location
// for the sky-tracking modes, starts the record, and Stop stops the device's task, reporting a
// device gone during the question or a finished count instead.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "tests/app/params_fixture.h"

namespace app_test {
namespace {

// A mode form with one input; its record and error are set by the test. Like the real forms it
// ends ApplyParams with a BuildParams refresh.
class FakeModeForm : public Tf_ParamsBase {
 public:
  explicit FakeModeForm(int mode) : mode_(mode) {
    auto* layout = new QVBoxLayout(this);
    action = new QPushButton("Run");
    input = new QDoubleSpinBox;
    input->setRange(0, 1000);
    box = new QScrollArea;
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    box->setWidget(content);
    layout->addWidget(action);
    layout->addWidget(input);
    layout->addWidget(box);
    QObject::connect(action, &QPushButton::clicked, this, [this] { RunOrStop(); });
    record.mode = mode;
    record.framePeriod = record.effectivePeriod = 61;
    record.exposure = 60;
    record.photoCount = 12;
    record.speed = 0.004178;
  }
  TaskParams BuildParams(QString* error) override {
    ++builds;
    TaskParams t = record;
    t.exposure = input->value() > 0 ? input->value() : record.exposure;
    SetActionEnabled(inputError.isEmpty());
    if (error != nullptr) *error = inputError;
    return t;
  }
  void ApplyParams(const TaskParams& task) override {
    applied.push_back(task);
    BuildParams(nullptr);
  }
  void SetControlsEnabled(bool enabled) override { input->setEnabled(enabled); }
  QPushButton* GetActionButton() const override { return action; }
  QScrollArea* GetScrollBox() const override { return box; }
  int GetMode() const override { return mode_; }
  QString GetProfileKey() const override { return "p.fake"; }

  int mode_;
  QPushButton* action;
  QDoubleSpinBox* input;
  QScrollArea* box;
  TaskParams record;
  QString inputError;
  int builds = 0;
  std::vector<TaskParams> applied;
};

class ParamsBase : public ParamsTest {
 protected:
  FakeModeForm* Form(int mode) { return Own(std::make_unique<FakeModeForm>(mode)); }
  static TaskParams Task(int mode, int photos) {
    TaskParams t;
    t.mode = mode;
    t.framePeriod = t.effectivePeriod = 30;
    t.exposure = 20;
    t.photoCount = photos;
    t.speed = 0.004178;
    return t;
  }
  CLVMDevice* Device() { return CLVMConnector::Instance()->GetDevice(); }
};

TEST_F(ParamsBase, FollowsTheDeviceRunningItsModeOrAnother) {
  StartSim();
  Connect();
  FakeModeForm* form = Form(TaskMode::LongTimelapse);
  form->UpdateState();
  EXPECT_EQ(form->action->text(), "Run");
  EXPECT_TRUE(form->input->isEnabled());

  // Another mode runs: this form stays the user's.
  ASSERT_EQ(Device()->StartTask(Task(TaskMode::Astrophotography, 0)), 0);
  sim_->advance(400);  // the device takes a new task once its run register is free again
  EXPECT_EQ(form->action->text(), "Run");
  EXPECT_TRUE(form->input->isEnabled());
  EXPECT_TRUE(form->applied.empty());

  // Its own mode runs (the status event alone moves it): locked, showing the task, Stop.
  const TaskParams running = Task(TaskMode::LongTimelapse, 40);
  ASSERT_EQ(Device()->StartTask(running), 0);
  EXPECT_EQ(form->action->text(), "Stop");
  EXPECT_TRUE(form->action->isEnabled());
  EXPECT_FALSE(form->input->isEnabled());
  ASSERT_FALSE(form->applied.empty());
  EXPECT_EQ(form->applied.back().photoCount, 40);
  EXPECT_EQ(form->applied.back().exposure, running.exposure);

  ASSERT_EQ(Device()->StopTask(), 0);
  EXPECT_EQ(form->action->text(), "Run");
  EXPECT_TRUE(form->input->isEnabled());
}

// Mended: the form's own rule disables Run on an input error, but the button is Stop while the
// task runs, and the refreshes that follow (ApplyParams, a connection change) keep it enabled.
TEST_F(ParamsBase, StopStaysEnabledWhileTheTaskRunsWhateverTheInputsSay) {
  StartSim();
  Connect();
  FakeModeForm* form = Form(TaskMode::Astrophotography);
  form->inputError = "Invalid Speed";
  form->UpdateState();
  EXPECT_FALSE(form->action->isEnabled());  // idle: Run follows the inputs

  ASSERT_EQ(Device()->StartTask(Task(TaskMode::Astrophotography, 0)), 0);
  EXPECT_EQ(form->action->text(), "Stop");
  EXPECT_TRUE(form->action->isEnabled());
  form->BuildParams(nullptr);  // any later refresh
  EXPECT_TRUE(form->action->isEnabled());
}

TEST_F(ParamsBase, ShowingUpdatesAndScrollsToTheTop) {
  FakeModeForm* form = Form(TaskMode::RegularTimelapse);
  Show(form);
  form->box->verticalScrollBar()->setValue(500);
  const int builds = form->builds;
  form->PrepareShow();
  EXPECT_EQ(form->box->verticalScrollBar()->value(), 0);
  EXPECT_GT(form->builds, builds);
}

TEST_F(ParamsBase, RunWithAnInputErrorShowsItAndStartsNothing) {
  StartSim();
  Connect();
  FakeModeForm* form = Form(TaskMode::RegularTimelapse);
  form->inputError = "Invalid Speed";
  form->RunOrStop();
  EXPECT_EQ(ToastText(), "Invalid Speed");
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_EQ(sim_->task().mode, 0);
}

TEST_F(ParamsBase, SkyTrackingModesNeedALocationTheOthersDoNot) {
  StartSim();
  Connect();
  SetLocation(false);
  struct Case {
    int mode;
    bool asks;
  } cases[] = {{TaskMode::Astrophotography, true},
               {TaskMode::AstroTimelapse, true},
               {TaskMode::RegularTimelapse, false},
               {TaskMode::LongTimelapse, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(Device()->StopTask(), 0);
    dialogs_.Clear();
    locationOpens_ = 0;
    FakeModeForm* form = Form(c.mode);
    form->RunOrStop();
    ProcessQueued();
    if (c.asks) {
      ASSERT_EQ(dialogs_.Requests().size(), 1u) << c.mode;
      EXPECT_FALSE(dialogs_.Requests()[0].twoButtons);
      const QString name = QString::fromStdString(HV::GetTaskModeName(c.mode));
      EXPECT_EQ(dialogs_.Requests()[0].text, name + " requires location to be set. Please check location settings.");
      EXPECT_EQ(locationOpens_, 1) << "the location form opens when the dialog closes";
      EXPECT_EQ(sim_->task().mode, 0);
    } else {
      EXPECT_TRUE(dialogs_.Requests().empty()) << c.mode;
      EXPECT_EQ(sim_->task().mode, c.mode);
    }
  }
}

TEST_F(ParamsBase, RunStartsTheRecordBuiltAtTheStartOnTheDevice) {
  StartSim();
  Connect();
  SetLocation(true);
  FakeModeForm* form = Form(TaskMode::Astrophotography);
  Show(form);
  // A value still being typed counts: the focus leaves the box before the record is built.
  form->input->setFocus();
  form->input->selectAll();
  QTest::keyClicks(form->input, "45");
  QTest::mouseClick(form->action, Qt::LeftButton);
  ProcessQueued();
  EXPECT_TRUE(dialogs_.Requests().empty());
  const tracker_sim::TaskState t = sim_->task();
  EXPECT_EQ(t.mode, TaskMode::Astrophotography);
  EXPECT_EQ(t.latched.reg44, 450);    // exposure in tenths
  EXPECT_EQ(t.latched.reg48, 61000u); // frame period in ms (firmware 3.10)
  EXPECT_EQ(t.latched.reg52, 12);
  EXPECT_EQ(form->action->text(), "Stop");
}

TEST_F(ParamsBase, StopAsksStopsAndTheFormTurnsBackToRun) {
  StartSim();
  Connect();
  FakeModeForm* form = Form(TaskMode::LongTimelapse);
  ASSERT_EQ(Device()->StartTask(Task(TaskMode::LongTimelapse, 0)), 0);
  ASSERT_EQ(form->action->text(), "Stop");

  dialogs_.SetNextAnswer(plat::qt::kResultCancel);
  form->RunOrStop();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text, "Long-Exposure Time-lapse is in progress. Proceed to stop?");
  ProcessQueued();
  EXPECT_EQ(sim_->task().mode, TaskMode::LongTimelapse);  // Cancel

  dialogs_.SetNextAnswer(plat::qt::kResultOk);
  BusyProbe probe;  // the stop holds the window's thread: the busy cursor shows meanwhile
  form->RunOrStop();
  ProcessQueued();
  EXPECT_EQ(sim_->task().mode, 0);
  EXPECT_EQ(form->action->text(), "Run");
  EXPECT_GT(probe.busy, 0);
  EXPECT_EQ(probe.idle, 0);
  EXPECT_FALSE(BusyCursorShown());
}

// Mended: the question is answered later; a device gone meanwhile gets nothing sent and the user
// is told, instead of a stop on a device object that is no more.
TEST_F(ParamsBase, StopAfterTheQuestionWithTheDeviceGoneSaysCommunicationError) {
  StartSim();
  Connect();
  FakeModeForm* form = Form(TaskMode::Astrophotography);
  ASSERT_EQ(Device()->StartTask(Task(TaskMode::Astrophotography, 0)), 0);
  dialogs_.SetNextAnswer(plat::qt::kResultOk);
  form->RunOrStop();  // the question is open
  CLVMConnector::Instance()->Disconnect();
  sim_->clearLog();
  ProcessQueued();  // answered now
  EXPECT_EQ(ToastText(), "Communication error");
  EXPECT_TRUE(sim_->log().empty()) << "nothing was sent";
  EXPECT_EQ(sim_->task().mode, TaskMode::Astrophotography);
}

TEST_F(ParamsBase, StopOfAFinishedCountSaysSoAndSendsNoStop) {
  StartSim();
  Connect();
  FakeModeForm* form = Form(TaskMode::Astrophotography);
  ASSERT_EQ(Device()->StartTask(Task(TaskMode::Astrophotography, 2)), 0);
  ASSERT_EQ(form->action->text(), "Stop");
  sim_->advance(2 * 30 * 1000 + 100);  // both photos taken; the device still holds the mode
  form->RunOrStop();
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_EQ(ToastText(), "Astrophotography already done");
  EXPECT_EQ(sim_->task().mode, TaskMode::Astrophotography);
}

TEST_F(ParamsBase, FailedStopSaysCommunicationErrorAndDisconnects) {
  StartSim();
  Connect();
  FakeModeForm* form = Form(TaskMode::Astrophotography);
  ASSERT_EQ(Device()->StartTask(Task(TaskMode::Astrophotography, 0)), 0);
  // The status read of the check answers; the stop's write is refused.
  tracker_sim::FaultRule refuse;
  refuse.match.letter = 'N';
  refuse.match.reg = 32;
  refuse.count = 0;
  refuse.action = tracker_sim::FaultAction::Refuse;
  sim_->addRule(refuse);
  form->RunOrStop();
  ProcessQueued();  // the question answered with OK
  EXPECT_EQ(ToastText(), "Communication error");
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(form->action->text(), "Stop");  // the kept status still shows the task
}

TEST_F(ParamsBase, ProfileAccessorsReadDefaultsAndWriteTheElement) {
  FakeModeForm* form = Form(TaskMode::Astrophotography);
  {
    CKVStore store(false);
    const KVItemRef item = form->FindOrAddProfile(store, "A");
    EXPECT_EQ(Tf_ParamsBase::ProfileGetDouble(store, item, "exp", 120.0), 120.0);
    EXPECT_EQ(Tf_ParamsBase::ProfileGetString(store, item, "name", "x"), "x");
    Tf_ParamsBase::ProfileSetString(store, item, "name", "A");
    Tf_ParamsBase::ProfileSetDouble(store, item, "exp", 2.5);
    Tf_ParamsBase::ProfileSetBool(store, item, "on", true);
    Tf_ParamsBase::ProfileSetInt(store, item, "n", 7);
    Tf_ParamsBase::ProfileSetString(store, item, "exp", "text");  // rewritten, moved last
    store.Save();
  }
  EXPECT_EQ(SettingsText(), R"({"p.fake":[{"name":"A","on":1,"n":7,"exp":"text"}]})");
  CKVStore store(false);
  const KVItemRef item = form->FindOrAddProfile(store, "A");
  EXPECT_EQ(item.index, 0);
  EXPECT_TRUE(Tf_ParamsBase::ProfileGetBool(store, item, "on", false));
  EXPECT_EQ(Tf_ParamsBase::ProfileGetInt(store, item, "n", 0), 7);
  EXPECT_EQ(Tf_ParamsBase::ProfileGetDouble(store, item, "exp", 1.5), 1.5);  // of another type
}

}  // namespace
}  // namespace app_test
