// The astrophotography form against the simulated tracker: the first use's values, the records
// of the worked plans (with and without dithering), the required and end time, the custom
// speed's limits and errors, the firmware without dithering, a running task shown in the form,
// Run and Stop end to end with the device's registers, the record rebuilt after the connect
// popup connected, and profiles saved, listed, loaded and deleted with the exact settings JSON.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>

#include <cmath>
#include <numbers>

#include "app/forms/params_ap.h"
#include "app/forms/profile_list.h"
#include "platform/qt/formatters.h"
#include "platform/qt/opacity_animation.h"
#include "platform/std/time_source.h"
#include "platform/std/translator.h"
#include "services/connector_util.h"
#include "tests/app/params_fixture.h"

namespace app_test {
namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;
const double kSiderealDps = HV::kSiderealRate * kDegPerRad;  // 0.004178074616516597

class ParamsAP : public ParamsTest {
 protected:
  void SetUp() override {
    ParamsTest::SetUp();
    form_ = Own(std::make_unique<Tf_ParamsAP>());
  }
  template <class W>
  W* Get(const char* name) const {
    W* w = form_->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QDoubleSpinBox* Box(const char* name) const { return Get<QDoubleSpinBox>(name); }
  QCheckBox* Check(const char* name) const { return Get<QCheckBox>(name); }
  QComboBox* Rate() const { return Get<QComboBox>("cbObject"); }
  QPushButton* Action() const { return Get<QPushButton>("btAction"); }
  QString Error() const { return Get<QLabel>("lbError")->text(); }
  QString SessionText() const { return Get<QLabel>("lbSessionLength")->text(); }
  static bool Shown(QWidget* w) { return !w->isHidden(); }
  // The user's typing into a box (a change the form sees).
  static void Type(QDoubleSpinBox* box, double value) { box->setValue(value); }
  void Open() {
    form_->Open();
    ProcessQueued();
  }
  TaskParams Record() {
    QString error;
    TaskParams t = form_->BuildParams(&error);
    lastError_ = error;
    return t;
  }
  // The plan of the worked examples: 120 s exposures 1 s apart, 5 of them, sidereal.
  void WorkedPlan() {
    Type(Box("sbExposure"), 120);
    Type(Box("sbInterExpInterval"), 1);
    Check("cbPictures")->setChecked(true);
    Type(Box("sbPictures"), 5);
    Rate()->setCurrentIndex(0);
  }
  // The worked plan with 30' dithering, on a form opened for the simulator's serial port (not yet
  // connected) at a known place.
  void OpenDitheredPlanOverSerial() {
    CConnectorUtil::Instance().SetCommType(1);
    CConnectorUtil::Instance().SetSerialName(sim_->ptyPath());
    SetLocation(true);
    Open();
    WorkedPlan();
    Check("CbDithering")->setChecked(true);
    Type(Box("SbDithering"), 30);
  }
  // "hh:nn AM/PM" of now + seconds, or "ddd hh:nn AM/PM" when that is another day.
  static QString EndText(int64_t seconds) {
    const int64_t now = plat::WallMs();
    const plat::qt::DateTime s = plat::qt::LocalDateTime(now), e = plat::qt::LocalDateTime(now + seconds * 1000);
    const bool sameDay = s.year == e.year && s.month == e.month && s.day == e.day;
    return QString::fromStdString(plat::qt::FormatDateTime(sameDay ? "hh:nn AM/PM" : "ddd hh:nn AM/PM", e));
  }

  Tf_ParamsAP* form_ = nullptr;
  QString lastError_;
};

TEST_F(ParamsAP, FirstUseWithAnEmptySettingsFileHasTheDefaults) {
  Open();
  EXPECT_EQ(Box("sbExposure")->value(), 120);
  EXPECT_TRUE(Check("cbPictures")->isChecked());
  EXPECT_EQ(Box("sbPictures")->value(), 5);
  EXPECT_EQ(Box("sbInterExpInterval")->value(), 1) << "the box's minimum";
  EXPECT_EQ(Rate()->currentIndex(), 0);
  EXPECT_EQ(Rate()->currentText(), "Sidereal");
  EXPECT_EQ(Box("EdDps")->value(), 0.06667);
  EXPECT_FALSE(Shown(Get<QWidget>("TbDps")));
  EXPECT_FALSE(Check("CbDithering")->isChecked());
  EXPECT_FALSE(Shown(Box("SbDithering")));
  EXPECT_EQ(Box("SbDithering")->value(), 0);
  EXPECT_FALSE(Check("swWifiOffOnStart")->isChecked());
  EXPECT_EQ(form_->ProfileName(), "");
  EXPECT_EQ(Action()->text(), "Run");
  EXPECT_TRUE(Action()->isEnabled());
  QStringList rates;
  for (int i = 0; i < Rate()->count(); ++i) rates << Rate()->itemText(i);
  EXPECT_EQ(rates, (QStringList{"Sidereal", "Solar", "Lunar", "0.5x Sidereal", "2x Sidereal", "Custom"}));
}

TEST_F(ParamsAP, WorkedPlanWithoutDithering) {
  Open();
  WorkedPlan();
  const TaskParams t = Record();
  EXPECT_EQ(lastError_, "");
  EXPECT_EQ(t.mode, TaskMode::Astrophotography);
  EXPECT_TRUE(t.clockwise) << "latitude 0 counts as north";
  EXPECT_EQ(t.framePeriod, 121);
  EXPECT_EQ(t.effectivePeriod, 121);
  EXPECT_EQ(t.exposure, 120);
  EXPECT_EQ(t.photoCount, 5);
  EXPECT_DOUBLE_EQ(t.speed, kSiderealDps);
  EXPECT_DOUBLE_EQ(t.frameAngle, 121 * kSiderealDps);
  EXPECT_FALSE(t.dithering);
  EXPECT_EQ(t.value64, 0);
  EXPECT_FALSE(t.swing);
  EXPECT_FALSE(t.wifiOffOnRun);
  // 605 s: 0.2 hour(s) and an end about ten minutes from now.
  EXPECT_EQ(SessionText(), "0.2 hour(s) | " + EndText(605));
}

TEST_F(ParamsAP, WorkedPlanWithDitheringOnADeviceThatHasIt) {
  StartSim();
  Connect();
  Open();
  WorkedPlan();
  Check("CbDithering")->setChecked(true);
  Type(Box("SbDithering"), 30);
  EXPECT_TRUE(Shown(Box("SbDithering")));
  const TaskParams t = Record();
  EXPECT_TRUE(t.dithering);
  EXPECT_DOUBLE_EQ(t.ditherRange, 0.5);
  // b = 5 s, range / speed = 119.672 s: 120 + 2.5 + 0.25 * (5 + 119.672) = 153.668 s.
  EXPECT_NEAR(t.effectivePeriod, 153.668, 0.001);
  EXPECT_NEAR(t.frameAngle, 0.642, 0.001);
  EXPECT_EQ(SessionText(), "0.2 hour(s) | " + EndText(768));
}

TEST_F(ParamsAP, UnlimitedPhotosHideTheCountAndTheEndTime) {
  Open();
  WorkedPlan();
  Check("cbPictures")->setChecked(false);
  const TaskParams t = Record();
  EXPECT_EQ(t.photoCount, 0);
  EXPECT_FALSE(Shown(Box("sbPictures")));
  EXPECT_EQ(SessionText(), QString::fromUtf8("\u221E hour(s)"));
}

TEST_F(ParamsAP, EndTimeOnAnotherDayNamesTheDayAndOneBeyondTheCalendarIsLeftOut) {
  Open();
  WorkedPlan();
  Type(Box("sbExposure"), 3600);
  Type(Box("sbPictures"), 48);  // 48 h 48 s
  EXPECT_EQ(SessionText(), "48.0 hour(s) | " + EndText(3601 * 48));
  EXPECT_EQ(EndText(3601 * 48).count(' '), 2) << "the weekday comes first";
  Type(Box("sbExposure"), 999999);
  Type(Box("sbInterExpInterval"), 999999);
  Type(Box("sbPictures"), 999999);  // some 63 000 years
  EXPECT_EQ(SessionText(), "555554444.4 hour(s)");
}

TEST_F(ParamsAP, CustomSpeedLimitsAndTheErrorBand) {
  plat::qt::OpacityAnimation::SetAnimationsEnabled(true);
  Open();
  Rate()->setCurrentIndex(5);
  EXPECT_TRUE(Shown(Get<QWidget>("TbDps")));
  struct Case {
    double dps;
    const char* error;
  } cases[] = {{0.2083, ""}, {0.2084, "Invalid Speed"}, {0.1, ""}};
  for (const Case& c : cases) {
    Type(Box("EdDps"), c.dps);
    const TaskParams t = Record();
    EXPECT_EQ(lastError_, c.error) << c.dps;
    EXPECT_EQ(Error(), c.error) << c.dps;
    EXPECT_EQ(Action()->isEnabled(), std::string(c.error).empty()) << c.dps;
    EXPECT_EQ(t.speed, c.dps) << "stored in both cases";
  }
  Type(Box("EdDps"), 0.3);
  Advance(CErrorBar::kSlideMs);
  EXPECT_EQ(Get<QWidget>("layError")->height(), CErrorBar::kOpenHeight);
  form_->RunOrStop();
  EXPECT_EQ(ToastText(), "Invalid Speed");

  Rate()->setCurrentIndex(2);  // back to a preset: the row hides and the error goes
  EXPECT_FALSE(Shown(Get<QWidget>("TbDps")));
  EXPECT_EQ(Error(), "");
  EXPECT_TRUE(Action()->isEnabled());
  Advance(CErrorBar::kSlideMs);
  EXPECT_EQ(Get<QWidget>("layError")->height(), 0);
}

// Mended: a custom speed of 0 with dithering would make the dithering move endless; it is an
// input error, and no infinite period reaches the record or the required time.
TEST_F(ParamsAP, CustomSpeedZeroWithDitheringIsInvalid) {
  Open();
  WorkedPlan();
  Rate()->setCurrentIndex(5);
  Type(Box("EdDps"), 0);
  TaskParams t = Record();
  EXPECT_EQ(lastError_, "") << "without dithering the camera simply stands";
  Check("CbDithering")->setChecked(true);
  Type(Box("SbDithering"), 30);
  t = Record();
  EXPECT_EQ(lastError_, "Invalid Speed");
  EXPECT_FALSE(Action()->isEnabled());
  EXPECT_TRUE(std::isfinite(t.effectivePeriod));
  EXPECT_EQ(t.frameAngle, 0);
  EXPECT_TRUE(SessionText().startsWith("0.2 hour(s)")) << SessionText().toStdString();
}

TEST_F(ParamsAP, RateListFindsPresetsAndSendsTheRestToCustom) {
  struct Case {
    double dps;
    int index;
  } cases[] = {
      {kSiderealDps, 0},
      {HV::kSolarRate * kDegPerRad, 1},
      {HV::kLunarRate * kDegPerRad, 2},
      {3.6460579226107035e-05 * kDegPerRad, 3},  // half sidereal
      {2 * kSiderealDps, 4},
      {4 * kSiderealDps, 5},  // a classified rate the list lacks
      {0.06667, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(form_->IndexOfRate(c.dps), c.index) << c.dps;
}

TEST_F(ParamsAP, ProfilesKeepTheRateAndACustomOneKeepsItsSpeed) {
  WriteFile(std::string(R"({"p.aph":[)") +
            R"({"name":"half","track_dps":0,"track":)" + CKVStore::FormatDouble(3.6460579226107035e-05 * kDegPerRad) + "}," +
            R"({"name":"four","track_dps":0,"track":)" + CKVStore::FormatDouble(4 * kSiderealDps) + R"(,"dps":0.05},)" +
            R"({"name":"custom","track_dps":1,"track":0.1,"dps":0.12345}]})");
  Open();
  form_->LoadProfile("half");
  EXPECT_EQ(Rate()->currentIndex(), 3);
  EXPECT_DOUBLE_EQ(Record().speed, 3.6460579226107035e-05 * kDegPerRad);
  form_->LoadProfile("four");
  EXPECT_EQ(Rate()->currentIndex(), 5);
  EXPECT_EQ(Box("EdDps")->value(), 0.05) << "the custom box shows \"dps\", not \"track\"";
  form_->LoadProfile("custom");
  EXPECT_EQ(Rate()->currentIndex(), 5);
  EXPECT_EQ(Record().speed, 0.12345);
  EXPECT_EQ(form_->ProfileName(), "custom");
  form_->LoadProfile("missing");
  EXPECT_EQ(form_->ProfileName(), "");
  EXPECT_EQ(Rate()->currentIndex(), 0);
  EXPECT_EQ(Box("sbExposure")->value(), 120);
}

TEST_F(ParamsAP, FirmwareWithoutDitheringDisablesTheRowAndUntilsTheProfile) {
  WriteFile(R"({"p.aph":[{"name":"dither","dithering":1,"dithering_amin":30}]})");
  tracker_sim::Config c = SimConfig();
  c.profile = tracker_sim::Profile::V3_9;
  StartSim(c);
  Connect();
  Open();
  EXPECT_FALSE(Get<QWidget>("TbDithering")->isEnabled());
  form_->LoadProfile("dither");
  EXPECT_FALSE(Check("CbDithering")->isChecked());
  Check("CbDithering")->setChecked(true);  // even ticked, the record has none
  EXPECT_FALSE(Record().dithering);
  Check("CbDithering")->setChecked(false);

  CLVMConnector::Instance()->Disconnect();
  EXPECT_TRUE(Get<QWidget>("TbDithering")->isEnabled()) << "the connection listener refreshed the form";
  EXPECT_FALSE(Check("CbDithering")->isChecked());
}

TEST_F(ParamsAP, RunStartsThePlanOnTheDeviceAndTheFormFollowsIt) {
  StartSim();
  Connect();
  SetLocation(true);
  Open();
  WorkedPlan();
  Check("CbDithering")->setChecked(true);
  Type(Box("SbDithering"), 30);
  QTest::mouseClick(Action(), Qt::LeftButton);
  ProcessQueued();
  const tracker_sim::TaskState s = sim_->task();
  ASSERT_EQ(s.mode, TaskMode::Astrophotography);
  EXPECT_EQ(s.latched.reg44, 1200);
  EXPECT_EQ(s.latched.reg48, 121000u);
  EXPECT_EQ(s.latched.reg52, 5);
  EXPECT_EQ(s.latched.reg40, 0) << "clockwise";
  EXPECT_EQ(s.latched.reg36, 5930) << "sidereal step period (simulator constants)";
  EXPECT_EQ(s.latched.reg416, 1);
  EXPECT_EQ(s.latched.reg440, 2018) << "0.5 degree in steps";
  EXPECT_NEAR(s.periodS, 153.668, 0.01) << "the device's effective period agrees with the form's";

  // The form now shows the running task, locked, with Stop.
  EXPECT_EQ(Action()->text(), "Stop");
  EXPECT_TRUE(Action()->isEnabled());
  for (const char* name : {"sbExposure", "sbPictures", "EdDps", "sbInterExpInterval", "SbDithering"})
    EXPECT_FALSE(Box(name)->isEnabled()) << name;
  for (const char* name : {"cbPictures", "CbDithering", "swWifiOffOnStart"}) EXPECT_FALSE(Check(name)->isEnabled()) << name;
  EXPECT_FALSE(Rate()->isEnabled());
  EXPECT_FALSE(form_->ProfileList()->isEnabled());

  dialogs_.SetNextAnswer(plat::qt::kResultOk);
  QTest::mouseClick(Action(), Qt::LeftButton);
  ProcessQueued();
  EXPECT_EQ(sim_->task().mode, 0);
  EXPECT_EQ(Action()->text(), "Run");
  EXPECT_TRUE(Box("sbExposure")->isEnabled());
}

TEST_F(ParamsAP, RunningTaskIsShownInTheInputsWithItsRealStart) {
  StartSim();
  Connect();
  Open();
  TaskParams t;
  t.mode = TaskMode::Astrophotography;
  t.exposure = 300;
  t.framePeriod = t.effectivePeriod = 310;
  t.photoCount = 20;
  t.speed = HV::kLunarRate * kDegPerRad;
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->StartTask(t), 0);
  // Read back from the device, as the form gets it after a connect.
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->ReadTaskParams(nullptr), 0);
  EXPECT_EQ(Box("sbExposure")->value(), 300);
  EXPECT_EQ(Box("sbInterExpInterval")->value(), 10) << "frame period minus exposure";
  EXPECT_EQ(Box("sbPictures")->value(), 20);
  EXPECT_TRUE(Check("cbPictures")->isChecked());
  EXPECT_EQ(Rate()->currentText(), "Lunar");
  EXPECT_EQ(Action()->text(), "Stop");
  // 6200 s from the task's start (0.5 s ahead of the start call, truncated to whole seconds).
  EXPECT_EQ(SessionText(), "1.7 hour(s) | " + EndText(6200));
  // Advancing the clock keeps the end where it was: it counts from the real start.
  Advance(60 * 1000);
  form_->BuildParams(nullptr);
  EXPECT_EQ(SessionText(), "1.7 hour(s) | " + EndText(6200 - 60));
}

// Mended: after the connect popup connected for a Run, the record is built again for the device
// connected then: a firmware without dithering never gets a record that claims dithering and the
// longer period that goes with it.
TEST_F(ParamsAP, RecordIsRebuiltAfterThePopupConnectedForTheRun) {
  tracker_sim::Config c = SimConfig();
  c.pty = true;
  c.profile = tracker_sim::Profile::V3_9;
  StartSim(c);
  OpenDitheredPlanOverSerial();
  ASSERT_TRUE(Record().dithering) << "no device yet: dithering is offered";
  QTest::mouseClick(Action(), Qt::LeftButton);
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kShown);
  Advance(1);  // the popup connects
  ProcessQueued();
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  const tracker_sim::TaskState s = sim_->task();
  ASSERT_EQ(s.mode, TaskMode::Astrophotography);
  EXPECT_EQ(s.latched.reg48, 121u) << "seconds on firmware 3.9";
  const TaskParams held = CLVMConnector::Instance()->GetTaskParams().Value();
  EXPECT_FALSE(held.dithering);
  EXPECT_EQ(held.effectivePeriod, 121);
}

// Mended: Run asks whether to replace the astrophotography task that the device turns out to run
// (a fresh status read, the form then shows that task in its inputs); accepting starts the plan
// the user ran, not the running task read back from the inputs.
TEST_F(ParamsAP, ReplacingARunningTaskStartsThePlanThatWasRun) {
  StartSim();
  Connect();
  SetLocation(true);
  Open();
  WorkedPlan();
  ASSERT_EQ(Action()->text(), "Run");
  // Started on the device behind the connector's back: 300 s exposures every 310 s, 20 of them.
  sim_->pokeInt(44, 3000, 4);
  sim_->pokeInt(48, 310000, 4);
  sim_->pokeInt(52, 20, 4);
  sim_->writeRegister(32, TaskMode::Astrophotography);
  ASSERT_EQ(sim_->task().mode, TaskMode::Astrophotography);
  sim_->advance(2000);  // past the start's busy window
  ASSERT_EQ(Action()->text(), "Run") << "the connector has not seen it yet";
  dialogs_.SetNextAnswer(plat::qt::kResultOk);
  QTest::mouseClick(Action(), Qt::LeftButton);
  ProcessQueued();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text, "Astrophotography is in progress. Run a new Astrophotography?");
  const tracker_sim::TaskState s = sim_->task();
  ASSERT_EQ(s.mode, TaskMode::Astrophotography);
  EXPECT_EQ(ToastText(), "");
  EXPECT_EQ(s.latched.reg44, 1200) << "the plan's 120 s exposures";
  EXPECT_EQ(s.latched.reg48, 121000u);
  EXPECT_EQ(s.latched.reg52, 5);
  EXPECT_EQ(Box("sbExposure")->value(), 120) << "the form shows the task it started";
}

// The same after the popup connected for the Run, to a firmware without dithering: the plan that
// was run goes without dithering and with the shorter period.
TEST_F(ParamsAP, ReplacingARunningTaskAfterTheConnectFitsThePlanToTheFirmware) {
  tracker_sim::Config c = SimConfig();
  c.pty = true;
  c.profile = tracker_sim::Profile::V3_9;
  StartSim(c);
  sim_->pokeInt(44, 3000, 4);
  sim_->pokeInt(48, 310, 4);
  sim_->pokeInt(52, 20, 4);
  sim_->writeRegister(32, TaskMode::Astrophotography);
  ASSERT_EQ(sim_->task().mode, TaskMode::Astrophotography);
  sim_->advance(2000);
  OpenDitheredPlanOverSerial();
  dialogs_.SetNextAnswer(plat::qt::kResultOk);
  QTest::mouseClick(Action(), Qt::LeftButton);
  Advance(1);  // the popup connects
  ProcessQueued();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  const tracker_sim::TaskState s = sim_->task();
  EXPECT_EQ(s.latched.reg44, 1200);
  EXPECT_EQ(s.latched.reg48, 121u) << "seconds on firmware 3.9";
  const TaskParams held = CLVMConnector::Instance()->GetTaskParams().Value();
  EXPECT_FALSE(held.dithering);
  EXPECT_EQ(held.effectivePeriod, 121);
  EXPECT_NEAR(held.frameAngle, 121 * kSiderealDps, 1e-9);
}

// Mended: a status read can report the device's astrophotography task before its record has been
// read; the form then counts as running but has no start time to count from, and its texts are
// built again (a language change, the connection listener) from now instead of failing.
TEST_F(ParamsAP, RunningWithoutTheTaskRecordYetCountsFromNow) {
  StartSim();
  Connect();
  Open();
  WorkedPlan();
  sim_->writeRegister(32, TaskMode::Astrophotography);
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice()->ReadStatus(nullptr), 0);
  ASSERT_FALSE(CLVMConnector::Instance()->GetTaskParams().HasValue());
  ASSERT_EQ(Action()->text(), "Stop");
  EXPECT_NO_THROW(form_->BuildParams(nullptr));  // as after a language change
  EXPECT_EQ(SessionText(), "0.2 hour(s) | " + EndText(605));
}

TEST_F(ParamsAP, ProfilesSavedListedNewestFirstLoadedAndDeleted) {
  Open();
  WorkedPlan();
  Check("swWifiOffOnStart")->setChecked(true);
  Check("CbDithering")->setChecked(true);
  Type(Box("SbDithering"), 12.5);
  QTest::mouseClick(form_->ProfileList()->SaveButton(), Qt::LeftButton);
  ProcessQueued();
  ASSERT_EQ(fm_.GetCurrentForm(), save_.get());
  EXPECT_EQ(save_->NameEdit()->text(), "") << "nothing loaded or saved yet";
  save_->NameEdit()->setText("Orion");
  QTest::mouseClick(save_->DoneButton(), Qt::LeftButton);
  ProcessQueued();
  ASSERT_EQ(fm_.GetCurrentForm(), form_);
  EXPECT_EQ(form_->ProfileName(), "Orion");

  // A custom speed, unlimited photos, saved under a second name.
  Rate()->setCurrentIndex(5);
  Type(Box("EdDps"), 0.01);
  Check("cbPictures")->setChecked(false);
  Check("CbDithering")->setChecked(false);
  form_->SaveProfile("Moon");
  form_->ProfileList()->Refresh(form_->GetProfileKey());

  // Covering the form by the dialog stored the then current values as "<unnamed>" first.
  const std::string sidereal = CKVStore::FormatDouble(kSiderealDps);
  const std::string unnamed = R"({"name":"<unnamed>","exp":120,"infpics":0,"pics":5,"track_dps":0,"track":)" + sidereal +
                              R"(,"dps":0.06667,"ixi":1,"dithering":1,"dithering_amin":12.5})";
  // The dialog's close kept the window's place; "wifiOffOnStart" was written last, by "Moon".
  const CKVStore::Json root = Settings();
  std::string rect;
  for (const char* k : {"ui.winrect.x", "ui.winrect.y", "ui.winrect.w", "ui.winrect.h"})
    rect += std::string(",\"") + k + "\":" + root[k].dump();
  EXPECT_EQ(SettingsText(),
            R"({"p.aph":[)" + unnamed +
                R"(,{"name":"Orion","exp":120,"infpics":0,"pics":5,"track_dps":0,"track":)" + sidereal +
                R"(,"dps":0.06667,"ixi":1,"dithering":1,"dithering_amin":12.5})" +
                R"(,{"name":"Moon","exp":120,"infpics":1,"pics":5,"track_dps":1,"dps":0.01,"ixi":1,"dithering":0,"dithering_amin":12.5}])" +
                rect + R"(,"wifiOffOnStart":1})");
  EXPECT_EQ(sidereal, "0.0041780746165166");

  QListWidget* list = form_->ProfileList()->List();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "Moon");
  EXPECT_EQ(list->item(1)->text(), "Orion");

  // Saving Orion again rewrites it in place: Moon stays on top.
  form_->LoadProfile("Orion");
  EXPECT_EQ(Rate()->currentIndex(), 0);
  EXPECT_TRUE(Check("cbPictures")->isChecked());
  EXPECT_TRUE(Check("CbDithering")->isChecked());
  EXPECT_EQ(Box("SbDithering")->value(), 12.5);
  Type(Box("sbExposure"), 240);
  form_->SaveProfile("Orion");
  form_->ProfileList()->Refresh(form_->GetProfileKey());
  EXPECT_EQ(list->item(0)->text(), "Moon");
  EXPECT_EQ(Settings()["p.aph"][1]["exp"], 240);

  // A click on a listed profile loads it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(form_->ProfileName(), "Moon");
  EXPECT_EQ(Rate()->currentIndex(), 5);
  EXPECT_FALSE(Check("cbPictures")->isChecked());

  // Deleting Moon removes its element; Orion and the last-used set stay.
  QTest::mouseClick(form_->ProfileList()->EditButton(), Qt::LeftButton);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  QTest::mouseClick(form_->ProfileList()->DeleteButton(), Qt::LeftButton);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "Orion");
  const CKVStore::Json profiles = Settings()["p.aph"];
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0]["name"], "<unnamed>");
  EXPECT_EQ(profiles[1]["name"], "Orion");
}

TEST_F(ParamsAP, LanguageChangeRewritesTheRatesAndTheCodesTexts) {
  Open();
  Rate()->setCurrentIndex(3);
  auto table = std::make_shared<plat::Translator::Table>(plat::Translator::Table{
      {"Sidereal", "Siderisch"}, {"Custom", "Benutzerdefiniert"}, {"%0:sx %1:s", "%0:sx %1:s"},
      {"Run", "Starten"}, {"%s hour(s)", "%s Std."}, {"Astrophotography", "Astrofotografie"}});
  plat::Translator::Instance().SetLanguage("de", table);
  ProcessQueued();
  EXPECT_EQ(Rate()->itemText(0), "Siderisch");
  EXPECT_EQ(Rate()->itemText(3), "0.5x Siderisch");
  EXPECT_EQ(Rate()->itemText(5), "Benutzerdefiniert");
  EXPECT_EQ(Rate()->currentIndex(), 3);
  EXPECT_EQ(Action()->text(), "Starten");
  EXPECT_EQ(Get<QLabel>("HeaderLabel")->text(), "Astrofotografie");
  EXPECT_TRUE(SessionText().startsWith("0.2 Std.")) << SessionText().toStdString();
  plat::Translator::Instance().SetLanguage("en", nullptr);
  ProcessQueued();
  EXPECT_EQ(Rate()->itemText(0), "Sidereal");
}

TEST_F(ParamsAP, LeavingStoresTheLastUsedValuesAndOpeningBringsThemBack) {
  Open();
  Type(Box("sbExposure"), 45);
  Rate()->setCurrentIndex(1);
  Check("swWifiOffOnStart")->setChecked(true);
  form_->Close();
  ProcessQueued();
  EXPECT_EQ(Settings()["p.aph"][0]["name"], "<unnamed>");
  EXPECT_EQ(Settings()["wifiOffOnStart"], 1);
  Type(Box("sbExposure"), 1);
  Open();
  EXPECT_EQ(Box("sbExposure")->value(), 45);
  EXPECT_EQ(Rate()->currentText(), "Solar");
  EXPECT_TRUE(Check("swWifiOffOnStart")->isChecked());
  EXPECT_TRUE(form_->ProfileList()->List()->count() == 0) << "the last-used set is not listed";
}

}  // namespace
}  // namespace app_test
