// The time-lapse forms against the simulated tracker: the regular/long-exposure form and the
// astro time-lapse form fill their plans through the solver (fixed boxes editable, derived ones
// shown and locked), check them, build the task record, show a running task of their mode with
// Stop enabled, keep their profiles in the settings file, and start their task on the device.
// Expected values are the forms' worked examples; registers per the simulator's map.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <numbers>

#include "app/forms/err_num_box.h"
#include "app/forms/params_atl.h"
#include "app/forms/params_reglong.h"
#include "app/forms/profile_list.h"
#include "app/forms/solver_binding.h"
#include "platform/qt/opacity_animation.h"
#include "platform/std/translator.h"
#include "tests/app/params_fixture.h"

namespace app_test {
namespace {

constexpr double kSiderealDps = 7.292115845221407e-05 * 180 / std::numbers::pi;
constexpr double kStepsPerRev = 1452951;  // the simulator's 'a' value
constexpr double kTimerHz = 100000;       // the simulator's 'b' value

class TimelapseForms : public ParamsTest {
 protected:
  void SetUp() override {
    ParamsTest::SetUp();
    plat::qt::OpacityAnimation::SetAnimationsEnabled(false);
  }
  // Run on a plan that fails its checks: the error comes as a toast, no question is asked and the
  // tracker runs nothing. The toast is let go.
  void ExpectRunRefused(Tf_ParamsBase* f, const QString& error, const char* what) {
    f->RunOrStop();
    ProcessQueued();
    EXPECT_EQ(ToastText(), error) << what;
    EXPECT_EQ(sim_->task().mode, 0) << what << ": nothing started";
    EXPECT_TRUE(dialogs_.Requests().empty()) << what;
    Advance(60 * 1000);
  }
  void TearDown() override {
    plat::qt::OpacityAnimation::SetAnimationsEnabled(true);
    ParamsTest::TearDown();
  }
  Tf_ParamsRegLong* RegLong(bool regular) {
    if (regLong_ == nullptr) regLong_ = Own(std::make_unique<Tf_ParamsRegLong>());
    if (fm_.GetCurrentForm() == regLong_) regLong_->Close();
    regLong_->regular = regular;
    regLong_->Open();
    ProcessQueued();
    return regLong_;
  }
  Tf_ParamsATL* Atl() {
    if (atl_ == nullptr) atl_ = Own(std::make_unique<Tf_ParamsATL>());
    if (fm_.GetCurrentForm() == atl_) atl_->Close();
    atl_->Open();
    ProcessQueued();
    return atl_;
  }
  template <class T = QWidget>
  static T* W(QWidget* form, const char* name) {
    T* w = form->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static QDoubleSpinBox* Box(QWidget* form, const char* name) { return W<QDoubleSpinBox>(form, name); }
  static QCheckBox* Check(QWidget* form, const char* name) { return W<QCheckBox>(form, name); }
  static QDoubleSpinBox* SpeedBox(Tf_ParamsRegLong* form) { return form->SpeedBox()->numbox(); }
  // The user ticks the fix check box, then types the value.
  static void Fix(QCheckBox* check, QDoubleSpinBox* box, double value) {
    if (!check->isChecked()) check->click();
    box->setValue(value);
  }
  static bool Shown(const QWidget* w) { return !w->isHidden(); }
  CLVMDevice* Device() { return CLVMConnector::Instance()->GetDevice(); }

  Tf_ParamsRegLong* regLong_ = nullptr;
  Tf_ParamsATL* atl_ = nullptr;
};

// ---- Regular and long exposure ----------------------------------------------------------------

TEST_F(TimelapseForms, RegularFirstUseLeavesThePlanOpenAndRunDisabled) {
  Tf_ParamsRegLong* f = RegLong(true);
  EXPECT_EQ(f->Caption(), "Regular-Exposure Time-lapse");
  EXPECT_EQ(W<QLabel>(f, "HeaderLabel")->text(), "Regular-Exposure Time-lapse");
  EXPECT_TRUE(Shown(W(f, "lbFixedExposure")));
  EXPECT_FALSE(Shown(W(f, "layExposure")));
  for (const SolverBinding& b : f->Bindings()) {
    EXPECT_FALSE(b.check->isChecked()) << b.name.toStdString();
    EXPECT_TRUE(b.check->isEnabled()) << b.name.toStdString();
    EXPECT_FALSE(b.box->isEnabled()) << b.name.toStdString();
    EXPECT_DOUBLE_EQ(Opacity(b.box), 0.01) << b.name.toStdString();
  }
  EXPECT_EQ(f->FpsValues().GetSelectedValue(), 30);
  EXPECT_FALSE(Shown(W(f, "tbSwings")));
  EXPECT_EQ(W<QPushButton>(f, "btAction")->text(), "Run");
  EXPECT_FALSE(W<QPushButton>(f, "btAction")->isEnabled());
  EXPECT_FALSE(f->ErrorBar().Open());

  RegLong(false);
  EXPECT_EQ(f->Caption(), "Long-Exposure Time-lapse");
  EXPECT_FALSE(Shown(W(f, "lbFixedExposure")));
  EXPECT_TRUE(Shown(W(f, "layExposure")));
  EXPECT_EQ(Box(f, "sbExposure")->value(), 119);
  EXPECT_EQ(Box(f, "sbInterval")->value(), 120);
}

TEST_F(TimelapseForms, FixedTotalTimePhotosAndSpeedCompleteThePlan) {
  Tf_ParamsRegLong* f = RegLong(true);
  Fix(Check(f, "cbShootTime"), Box(f, "sbShootTimeHr"), 1);
  Fix(Check(f, "cbPictures"), Box(f, "sbPictures"), 360);
  EXPECT_FALSE(W<QPushButton>(f, "btAction")->isEnabled()) << "no speed yet";
  Fix(Check(f, "cbSpeed"), SpeedBox(f), 90);

  // Derived: 10 s per frame, 12 s of video at 30 fps; shown, locked, not fixable.
  EXPECT_EQ(Box(f, "sbInterval")->value(), 10);
  EXPECT_EQ(Box(f, "sbVideoTime")->value(), 12);
  for (const char* name : {"cbInterval", "cbVideoTime", "cbSwingRange"}) EXPECT_FALSE(Check(f, name)->isEnabled()) << name;
  for (const char* name : {"sbInterval", "sbVideoTime"}) {
    EXPECT_FALSE(Box(f, name)->isEnabled()) << name;
    EXPECT_DOUBLE_EQ(Opacity(Box(f, name)), 1.0) << name;
  }
  EXPECT_TRUE(Box(f, "sbPictures")->isEnabled());
  EXPECT_TRUE(W<QPushButton>(f, "btAction")->isEnabled());

  QString error = "x";
  TaskParams r = f->BuildParams(&error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(r.mode, TaskMode::RegularTimelapse);
  EXPECT_EQ(r.photoCount, 360);
  EXPECT_DOUBLE_EQ(r.framePeriod, 10);
  EXPECT_DOUBLE_EQ(r.effectivePeriod, 10);
  EXPECT_DOUBLE_EQ(r.exposure, 0.5);
  EXPECT_DOUBLE_EQ(r.speed, 0.025);
  EXPECT_DOUBLE_EQ(r.frameAngle, 0.25);
  EXPECT_TRUE(r.clockwise);

  // 2 h of 360 photos: 20 s each; the 25 fps video is 14.4 s.
  Box(f, "sbShootTimeHr")->setValue(2);
  EXPECT_EQ(Box(f, "sbInterval")->value(), 20);
  W<QComboBox>(f, "cbFps")->setCurrentIndex(f->FpsValues().IndexOf(25));
  EXPECT_EQ(Box(f, "sbVideoTime")->value(), 14.4);
  EXPECT_EQ(f->BuildSelects(), "T_Total;N_Cycles;V_Total");
}

TEST_F(TimelapseForms, PlanErrorsShowInTheBandOnTheBoxAndAsAToast) {
  Tf_ParamsRegLong* f = RegLong(false);
  QPushButton* run = W<QPushButton>(f, "btAction");
  Fix(Check(f, "cbPictures"), Box(f, "sbPictures"), 100);
  Fix(Check(f, "cbSpeed"), SpeedBox(f), 90);
  Fix(Check(f, "cbInterval"), Box(f, "sbInterval"), 119.4);
  Box(f, "sbExposure")->setValue(119);

  const QString gap = "Frame period must be at least 0.5 seconds longer than exposure";
  EXPECT_EQ(W<QLabel>(f, "lbError")->text(), gap);
  EXPECT_TRUE(f->ErrorBar().Open());
  EXPECT_TRUE(Shown(W(f, "Rect_t_exposure")));
  EXPECT_FALSE(Shown(f->SpeedBox()->rectErr()));
  EXPECT_FALSE(run->isEnabled());
  f->RunOrStop();
  EXPECT_EQ(ToastText(), gap);

  // 24 degrees a frame to turn in the 1 s between exposures.
  Box(f, "sbInterval")->setValue(120);
  SpeedBox(f)->setValue(720);
  EXPECT_EQ(W<QLabel>(f, "lbError")->text(), "Speed too fast for frame period and exposure");
  EXPECT_TRUE(Shown(f->SpeedBox()->rectErr()));
  EXPECT_FALSE(Shown(W(f, "Rect_t_exposure")));
  EXPECT_FALSE(run->isEnabled());

  SpeedBox(f)->setValue(1);
  EXPECT_FALSE(f->ErrorBar().Open());
  EXPECT_FALSE(Shown(f->SpeedBox()->rectErr()));
  EXPECT_TRUE(run->isEnabled());

  // An incomplete plan shows no error, whatever the gap.
  Check(f, "cbSpeed")->click();
  Box(f, "sbInterval")->setValue(119.2);
  EXPECT_FALSE(f->ErrorBar().Open());
  EXPECT_FALSE(Shown(W(f, "Rect_t_exposure")));
  EXPECT_FALSE(run->isEnabled());
}

// Mended: a derived value beyond its box's range was clamped by the box and the plan checked and
// started with the clamped number (a 3600 deg/h plan ran at 720, a 0.36 s period ran at 1 s).
// The checks now see the plan's own values.
TEST_F(TimelapseForms, DerivedValuesBeyondTheirBoxesFailTheChecksAndStartNothing) {
  StartSim();
  Connect();
  SetLocation(false);
  const QString gap = "Frame period must be at least 0.5 seconds longer than exposure";
  const QString fast = "Speed too fast for frame period and exposure";
  struct Case {
    const char* what;
    bool regular;
    double exposure;  // long mode
    double hours;
    double photos;
    const char* fixedName;  // the third fixed value: the swing range or the speed
    double fixedValue;
    QString error;
  };
  const Case cases[] = {
      {"regular, 0.1 h, 100 photos, 360 deg: 3600 deg/h", true, 0, 0.1, 100, "SwingRange", 360, fast},
      {"regular, 0.01 h, 100 photos: a 0.36 s period", true, 0, 0.01, 100, "Speed", 90, gap},
      {"long, 1 s, 0.25 h, 9 photos, 360 deg: 1440 deg/h", false, 1, 0.25, 9, "SwingRange", 360, fast},
  };
  for (const Case& c : cases) {
    Tf_ParamsRegLong* f = RegLong(c.regular);
    for (const SolverBinding& b : f->Bindings())
      if (b.check->isChecked()) b.check->click();
    if (!c.regular) Box(f, "sbExposure")->setValue(c.exposure);
    Fix(Check(f, "cbShootTime"), Box(f, "sbShootTimeHr"), c.hours);
    Fix(Check(f, "cbPictures"), Box(f, "sbPictures"), c.photos);
    if (std::string(c.fixedName) == "Speed") {
      Fix(Check(f, "cbSpeed"), SpeedBox(f), c.fixedValue);
    } else {
      Fix(Check(f, "cbSwingRange"), Box(f, "sbSwingRange"), c.fixedValue);
      Box(f, "sbSwings")->setValue(1);
    }
    QPushButton* run = W<QPushButton>(f, "btAction");
    EXPECT_EQ(W<QLabel>(f, "lbError")->text(), c.error) << c.what;
    EXPECT_TRUE(f->ErrorBar().Open()) << c.what;
    EXPECT_EQ(Shown(W(f, "Rect_t_exposure")), c.error == gap) << c.what;
    EXPECT_EQ(Shown(f->SpeedBox()->rectErr()), c.error == fast) << c.what;
    EXPECT_FALSE(run->isEnabled()) << c.what;
    QString error;
    f->BuildParams(&error);
    EXPECT_EQ(error, c.error) << c.what;
    sim_->clearLog();
    ExpectRunRefused(f, c.error, c.what);
  }
}

TEST_F(TimelapseForms, SwingCountRowFollowsTheSwingRange) {
  Tf_ParamsRegLong* f = RegLong(true);
  Fix(Check(f, "cbSwingRange"), Box(f, "sbSwingRange"), 120);
  EXPECT_TRUE(Shown(W(f, "tbSwings")));
  Box(f, "sbSwings")->setValue(3);
  EXPECT_EQ(Box(f, "sbSwingRange")->value(), 120);
  // 360 degrees in all: at 90 degrees an hour, 4 h.
  Fix(Check(f, "cbSpeed"), SpeedBox(f), 90);
  EXPECT_EQ(Box(f, "sbShootTimeHr")->value(), 4);
  EXPECT_TRUE(f->BuildParams(nullptr).swing);
  EXPECT_EQ(f->BuildParams(nullptr).swingRange, 120);
  Box(f, "sbSwingRange")->setValue(0);
  EXPECT_FALSE(Shown(W(f, "tbSwings")));
}

// Mended: a stored frame rate other than 25 or 30 selects 30 instead of leaving the combo empty,
// after which every recalculation would fail.
TEST_F(TimelapseForms, AStoredFrameRateOutsideTheListSelects30) {
  WriteFile(R"({"p.reg":[{"name":"<unnamed>","Fps":24}],"p.long":[{"name":"<unnamed>","Fps":25}]})");
  Tf_ParamsRegLong* f = RegLong(true);
  EXPECT_EQ(W<QComboBox>(f, "cbFps")->currentIndex(), f->FpsValues().IndexOf(30));
  EXPECT_TRUE(dialogs_.Requests().empty()) << "no error reached the exception display";
  Check(f, "cbPictures")->click();
  Box(f, "sbPictures")->setValue(300);
  EXPECT_EQ(Box(f, "sbVideoTime")->value(), 10);
  RegLong(false);
  EXPECT_EQ(f->FpsValues().GetSelectedValue(), 25);
}

TEST_F(TimelapseForms, RegularAndLongProfilesRoundTrip) {
  Tf_ParamsRegLong* f = RegLong(false);
  Fix(Check(f, "cbShootTime"), Box(f, "sbShootTimeHr"), 2);
  Fix(Check(f, "cbPictures"), Box(f, "sbPictures"), 240);
  Fix(Check(f, "cbSpeed"), SpeedBox(f), 45);
  Box(f, "sbExposure")->setValue(20);
  W<QComboBox>(f, "cbFps")->setCurrentIndex(f->FpsValues().IndexOf(25));
  Check(f, "swClockwise")->setChecked(false);
  Check(f, "swWifiOffOnStart")->setChecked(true);
  f->SaveProfile("Milky Way");
  EXPECT_EQ(SettingsText(),
            R"({"wifiOffOnStart":1,"p.long":[{"name":"Milky Way","Fps":25,"T_Exposure":20,"T_Total_H":2,)"
            R"("T_Video":9.6,"N_Cycles":240,"T_Cycle":30,"A_Range":30,"N_Swings":1,"V_Total_Dph":45,"dir":0,)"
            R"("selects":"T_Total;N_Cycles;V_Total"}]})");
  EXPECT_EQ(f->ProfileName(), "Milky Way");

  // Another plan, then the profile again.
  Check(f, "cbShootTime")->click();
  Fix(Check(f, "cbInterval"), Box(f, "sbInterval"), 60);
  Box(f, "sbExposure")->setValue(50);
  Check(f, "swClockwise")->setChecked(true);
  f->LoadProfile("Milky Way");
  EXPECT_EQ(f->BuildSelects(), "T_Total;N_Cycles;V_Total");
  EXPECT_EQ(Box(f, "sbInterval")->value(), 30);
  EXPECT_EQ(Box(f, "sbExposure")->value(), 20);
  EXPECT_EQ(f->FpsValues().GetSelectedValue(), 25);
  EXPECT_FALSE(Check(f, "swClockwise")->isChecked());

  // Closing saves the last-used values; the regular mode has profiles of its own (first use:
  // every default), without an exposure.
  RegLong(true);
  f->SaveProfile("Clouds");
  const CKVStore::Json s = Settings();
  ASSERT_EQ(s["p.long"].size(), 2u);
  EXPECT_EQ(s["p.long"][1]["name"], "<unnamed>");
  ASSERT_EQ(s["p.reg"].size(), 1u);
  EXPECT_EQ(s["p.reg"][0].dump(),
            R"({"name":"Clouds","Fps":30,"T_Total_H":1,"T_Video":10,"N_Cycles":150,"T_Cycle":4,"A_Range":30,)"
            R"("N_Swings":1,"V_Total_Dph":90,"dir":1,"selects":""})");
  f->ProfileList()->Refresh(f->GetProfileKey());
  ASSERT_EQ(f->ProfileList()->List()->count(), 1);
  EXPECT_EQ(f->ProfileList()->List()->item(0)->text(), "Clouds");
}

// Mended: the running task is shown with Stop enabled, even though the inputs it leaves make no
// complete plan.
TEST_F(TimelapseForms, ARunningTaskIsShownLockedWithStopEnabled) {
  StartSim();
  Connect();
  Tf_ParamsRegLong* f = RegLong(true);
  TaskParams t;
  t.mode = TaskMode::RegularTimelapse;
  t.photoCount = 1000;
  t.framePeriod = t.effectivePeriod = 6;
  t.exposure = 0.5;
  t.speed = 0.01;
  t.frameAngle = 0.06;
  ASSERT_EQ(Device()->StartTask(t), 0);

  QPushButton* action = W<QPushButton>(f, "btAction");
  EXPECT_EQ(action->text(), "Stop");
  EXPECT_TRUE(action->isEnabled());
  EXPECT_NEAR(Box(f, "sbShootTimeHr")->value(), 6000.0 / 3600, 1e-4);
  EXPECT_EQ(Box(f, "sbVideoTime")->value(), 33);
  EXPECT_EQ(Box(f, "sbPictures")->value(), 1000);
  EXPECT_EQ(Box(f, "sbInterval")->value(), 6);
  EXPECT_EQ(SpeedBox(f)->value(), 36);
  for (const SolverBinding& b : f->Bindings()) EXPECT_FALSE(b.check->isEnabled()) << b.name.toStdString();
  for (const char* name : {"sbSwings", "cbFps", "swClockwise", "swWifiOffOnStart"})
    EXPECT_FALSE(W(f, name)->isEnabled()) << name;
  EXPECT_FALSE(f->ProfileList()->isEnabled());

  // Stop: asked, stopped, the form is the user's again.
  dialogs_.SetNextAnswer(plat::qt::kResultOk);
  QTest::mouseClick(action, Qt::LeftButton);
  ProcessQueued();
  EXPECT_EQ(sim_->task().mode, 0);
  EXPECT_EQ(action->text(), "Run");
  EXPECT_TRUE(Check(f, "cbPictures")->isEnabled());
  EXPECT_TRUE(f->ProfileList()->isEnabled());
}

TEST_F(TimelapseForms, RunStartsTheTimelapseOnTheDevice) {
  StartSim();
  Connect();
  SetLocation(false);  // a time-lapse turns the camera, it needs no sky position
  Tf_ParamsRegLong* f = RegLong(false);
  Box(f, "sbExposure")->setValue(20);
  Fix(Check(f, "cbInterval"), Box(f, "sbInterval"), 30);
  Fix(Check(f, "cbSwingRange"), Box(f, "sbSwingRange"), 60);
  Box(f, "sbSwings")->setValue(3);
  Fix(Check(f, "cbSpeed"), SpeedBox(f), 90);
  Check(f, "swClockwise")->setChecked(false);
  // 180 degrees at 90 an hour: 2 h of 30 s frames, 240 photos.
  EXPECT_EQ(Box(f, "sbPictures")->value(), 240);
  QTest::mouseClick(W<QPushButton>(f, "btAction"), Qt::LeftButton);
  ProcessQueued();

  EXPECT_TRUE(dialogs_.Requests().empty());
  const tracker_sim::TaskState t = sim_->task();
  EXPECT_EQ(t.mode, TaskMode::LongTimelapse);
  EXPECT_EQ(t.latched.reg40, 1);        // anticlockwise
  EXPECT_EQ(t.latched.reg44, 200);      // 20 s in tenths
  EXPECT_EQ(t.latched.reg48, 30000u);   // ms
  EXPECT_EQ(t.latched.reg52, 240);
  EXPECT_EQ(t.latched.reg56, 1);
  EXPECT_EQ(t.latched.reg60, 60u);
  EXPECT_EQ(t.latched.reg72, 0);
  // 0.025 degrees a second; 0.75 degrees a frame.
  EXPECT_NEAR(t.latched.reg36, kTimerHz / (0.025 / 360 * kStepsPerRev), 1);
  EXPECT_NEAR(t.latched.reg68, 0.75 / 360 * kStepsPerRev, 1);
  EXPECT_EQ(W<QPushButton>(f, "btAction")->text(), "Stop");
}

// ---- Astro time-lapse -------------------------------------------------------------------------

TEST_F(TimelapseForms, AstroPhotosDeriveTheTotalTimeAndTheVideo) {
  Tf_ParamsATL* f = Atl();
  EXPECT_EQ(f->Caption(), "Astro Time-lapse");
  EXPECT_EQ(Box(f, "sbExposure")->value(), 120);
  EXPECT_EQ(f->GetSelectedRate(), (HV::TrackingRate{HV::RATE_SIDEREAL, 1}));
  // Nothing ticked: the counts are free, the record unlimited, Run enabled all the same.
  for (const SolverBinding& b : f->Bindings()) {
    EXPECT_FALSE(b.box->isEnabled()) << b.name.toStdString();
    EXPECT_DOUBLE_EQ(Opacity(b.box), 0.01) << b.name.toStdString();
  }
  EXPECT_TRUE(Check(f, "cbPictures")->isEnabled());
  EXPECT_EQ(f->BuildParams(nullptr).photoCount, 0);
  EXPECT_TRUE(W<QPushButton>(f, "btAction")->isEnabled());

  Fix(Check(f, "cbPictures"), Box(f, "sbPictures"), 300);
  // 126.3462 s a frame at the sidereal rate.
  EXPECT_NEAR(Box(f, "sbShootTimeHr")->value(), 10.5288, 1e-4);
  EXPECT_EQ(Box(f, "sbVideoTime")->value(), 10);
  EXPECT_FALSE(Check(f, "cbShootTime")->isEnabled());
  EXPECT_FALSE(Check(f, "cbVideoTime")->isEnabled());
  const TaskParams r = f->BuildParams(nullptr);
  EXPECT_EQ(r.mode, TaskMode::AstroTimelapse);
  EXPECT_EQ(r.photoCount, 300);
  EXPECT_NEAR(r.effectivePeriod, 126.3462, 1e-4);
  EXPECT_NEAR(r.speed, 0.0041781, 1e-7);
  EXPECT_NEAR(r.frameAngle, 0.52788, 1e-5);
  EXPECT_TRUE(r.clockwise);

  // 301 photos at 25 fps: 12.04 s, shown whole.
  W<QComboBox>(f, "cbFps")->setCurrentIndex(f->FpsValues().IndexOf(25));
  Box(f, "sbPictures")->setValue(301);
  EXPECT_EQ(Box(f, "sbVideoTime")->value(), 12);

  // Twice the sidereal rate: the record's speed follows.
  W<QComboBox>(f, "cbObject")->setCurrentIndex(4);
  EXPECT_NEAR(f->BuildParams(nullptr).speed, 2 * kSiderealDps, 1e-12);

  // Southern hemisphere: anticlockwise.
  HV::CLocManager::Instance()->SetLatitude(-0.5);
  EXPECT_FALSE(f->BuildParams(nullptr).clockwise);
}

// Mended: the photo-count box held a photo count derived from the total time or the video length
// to its 999999, and the task ran with that many and ended early. Such a plan now fails its check
// as the other derived values do: the band names the limit, Run stays disabled, nothing starts.
TEST_F(TimelapseForms, AstroDerivedPhotoCountBeyondItsBoxFailsTheCheckAndStartsNothing) {
  StartSim();
  Connect();
  SetLocation(true);  // nothing else holds the start back
  const QString tooMany = "Photo count must be at most 999999";
  struct Case {
    const char* what;
    const char* check;
    const char* box;
    double value;
    QString error;
  };
  const Case cases[] = {  // 120 s exposures at the sidereal rate: 126.3462 s a frame; 30 fps; the
                          // video box shows whole seconds
      {"999999 h: 28492 thousand photos", "cbShootTime", "sbShootTimeHr", 999999, tooMany},
      {"a 33334 s video: 1000020 photos", "cbVideoTime", "sbVideoTime", 33334, tooMany},
      {"a 33333 s video: 999990 photos, within the box", "cbVideoTime", "sbVideoTime", 33333, ""},
  };
  for (const Case& c : cases) {
    Tf_ParamsATL* f = Atl();
    for (const SolverBinding& b : f->Bindings())
      if (b.check->isChecked()) b.check->click();
    Fix(Check(f, c.check), Box(f, c.box), c.value);
    EXPECT_EQ(Box(f, "sbPictures")->value(), c.error.isEmpty() ? 999990 : 999999) << c.what;
    QPushButton* run = W<QPushButton>(f, "btAction");
    EXPECT_EQ(W<QLabel>(f, "lbError")->text(), c.error) << c.what;
    EXPECT_EQ(f->ErrorBar().Open(), !c.error.isEmpty()) << c.what;
    EXPECT_EQ(run->isEnabled(), c.error.isEmpty()) << c.what;
    QString error = "unset";
    const TaskParams record = f->BuildParams(&error);
    EXPECT_EQ(error, c.error) << c.what;
    if (!c.error.isEmpty()) {
      ExpectRunRefused(f, c.error, c.what);
    } else {
      EXPECT_EQ(record.photoCount, 999990) << c.what;
    }
  }
}

// Mended: a stored frame rate or rate that matches no item selects 30 fps and the sidereal rate,
// so the combos always have a value and no recalculation raises a range error.
TEST_F(TimelapseForms, AstroStoredValuesMatchingNothingFallBackTo30FpsAndSidereal) {
  WriteFile(R"({"p.atl":[{"name":"<unnamed>","Fps":50,"track":)" + std::to_string(4 * kSiderealDps) +
            R"(},{"name":"Half","track":)" + std::to_string(0.5 * kSiderealDps) + R"(,"Fps":25}]})");
  Tf_ParamsATL* f = Atl();
  EXPECT_EQ(f->FpsValues().GetSelectedValue(), 30);
  EXPECT_EQ(W<QComboBox>(f, "cbObject")->currentIndex(), 0);
  EXPECT_TRUE(dialogs_.Requests().empty()) << "no error reached the exception display";
  EXPECT_EQ(f->IndexOfRate(4 * kSiderealDps), -1);

  f->LoadProfile("Half");
  EXPECT_EQ(W<QComboBox>(f, "cbObject")->currentIndex(), 3);
  EXPECT_EQ(f->FpsValues().GetSelectedValue(), 25);
}

// Mended: the device runs an astro time-lapse at a rate the list does not hold; the form shows
// the task with the sidereal rate selected instead of failing, and Stop stays usable.
TEST_F(TimelapseForms, AstroRunningRateNotInTheListKeepsAValidSelection) {
  StartSim();
  Connect();
  Tf_ParamsATL* f = Atl();
  W<QComboBox>(f, "cbObject")->setCurrentIndex(2);  // lunar
  TaskParams t;
  t.mode = TaskMode::AstroTimelapse;
  t.photoCount = 90;
  t.exposure = 60;
  t.speed = 4 * kSiderealDps;
  t.framePeriod = t.effectivePeriod = 70;
  ASSERT_EQ(Device()->StartTask(t), 0);

  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_EQ(W<QComboBox>(f, "cbObject")->currentIndex(), 0);
  EXPECT_EQ(Box(f, "sbExposure")->value(), 60);
  EXPECT_EQ(Box(f, "sbPictures")->value(), 90);
  EXPECT_EQ(Box(f, "sbVideoTime")->value(), 3);  // 90 / 30, whole seconds
  QPushButton* action = W<QPushButton>(f, "btAction");
  EXPECT_EQ(action->text(), "Stop");
  EXPECT_TRUE(action->isEnabled());
  for (const char* name : {"sbExposure", "cbFps", "cbObject", "swWifiOffOnStart", "cbPictures"})
    EXPECT_FALSE(W(f, name)->isEnabled()) << name;
}

TEST_F(TimelapseForms, AstroProfilesRoundTrip) {
  Tf_ParamsATL* f = Atl();
  Box(f, "sbExposure")->setValue(90);
  Fix(Check(f, "cbShootTime"), Box(f, "sbShootTimeHr"), 3);
  W<QComboBox>(f, "cbObject")->setCurrentIndex(3);  // half sidereal
  f->SaveProfile("Orion");
  // 3 h of 94.8756 s frames: 113.8 photos, shown as 114; 3.8 s of video, shown as 4. The rate is
  // stored in degrees per second.
  EXPECT_EQ(SettingsText(),
            R"({"wifiOffOnStart":0,"p.atl":[{"name":"Orion","Fps":30,"exp":90,"T_Total_H":3,"T_Video":4,)"
            R"("pics":114,"track":0.0020890373082583,"selects":"T_Total"}]})");

  Check(f, "cbShootTime")->click();
  W<QComboBox>(f, "cbObject")->setCurrentIndex(0);
  Box(f, "sbExposure")->setValue(30);
  f->LoadProfile("Orion");
  EXPECT_EQ(Box(f, "sbExposure")->value(), 90);
  EXPECT_EQ(W<QComboBox>(f, "cbObject")->currentIndex(), 3);
  EXPECT_TRUE(Check(f, "cbShootTime")->isChecked());
  EXPECT_EQ(Box(f, "sbShootTimeHr")->value(), 3);
  EXPECT_EQ(f->ProfileName(), "Orion");
}

TEST_F(TimelapseForms, AstroRunStartsTheTaskOnTheDevice) {
  StartSim();
  Connect();
  SetLocation(true);
  HV::CLocManager::Instance()->SetLatitude(-0.6);  // south: anticlockwise
  Tf_ParamsATL* f = Atl();
  Fix(Check(f, "cbPictures"), Box(f, "sbPictures"), 300);
  QTest::mouseClick(W<QPushButton>(f, "btAction"), Qt::LeftButton);
  ProcessQueued();

  EXPECT_TRUE(dialogs_.Requests().empty());
  const tracker_sim::TaskState t = sim_->task();
  EXPECT_EQ(t.mode, TaskMode::AstroTimelapse);
  EXPECT_EQ(t.latched.reg40, 1);
  EXPECT_EQ(t.latched.reg44, 1200);
  EXPECT_EQ(t.latched.reg48, 126346u);  // 126.3462 s in ms
  EXPECT_EQ(t.latched.reg52, 300);
  EXPECT_EQ(t.latched.reg56, 0);
  EXPECT_NEAR(t.latched.reg36, kTimerHz / (kSiderealDps / 360 * kStepsPerRev), 1);
  EXPECT_NEAR(t.latched.reg68, 0.527880 / 360 * kStepsPerRev, 1);
  EXPECT_EQ(W<QPushButton>(f, "btAction")->text(), "Stop");
}

TEST_F(TimelapseForms, LanguageChangeRewritesTheTitleTheErrorAndTheRates) {
  Tf_ParamsRegLong* f = RegLong(false);
  Fix(Check(f, "cbPictures"), Box(f, "sbPictures"), 100);
  Fix(Check(f, "cbSpeed"), SpeedBox(f), 90);
  Fix(Check(f, "cbInterval"), Box(f, "sbInterval"), 119.4);
  Box(f, "sbExposure")->setValue(119);
  Tf_ParamsATL* a = Own(std::make_unique<Tf_ParamsATL>());
  QComboBox* rates = W<QComboBox>(a, "cbObject");
  rates->setCurrentIndex(4);
  auto table = std::make_shared<plat::Translator::Table>(plat::Translator::Table{
      {"Sidereal", "Siderisch"}, {"%0:sx %1:s", "%0:sx %1:s"}, {"Photos", "Fotos"},
      {"Long-Exposure Time-lapse", "Zeitraffer, Langzeitbelichtung"},
      {"Frame period must be at least %s seconds longer than exposure", "Bildabstand mindestens %s s über Belichtung"}});
  plat::Translator::Instance().SetLanguage("de", table);
  ProcessQueued();
  EXPECT_EQ(W<QLabel>(f, "HeaderLabel")->text(), "Zeitraffer, Langzeitbelichtung");
  EXPECT_EQ(f->Caption(), "Zeitraffer, Langzeitbelichtung");
  EXPECT_EQ(W<QLabel>(f, "tbPicturesCaption")->text(), "Fotos");
  EXPECT_EQ(W<QLabel>(f, "lbError")->text(), "Bildabstand mindestens 0.5 s über Belichtung");
  EXPECT_EQ(rates->itemText(0), "Siderisch");
  EXPECT_EQ(rates->itemText(4), "2x Siderisch");
  EXPECT_EQ(rates->currentIndex(), 4);
  plat::Translator::Instance().SetLanguage("en", nullptr);
  ProcessQueued();
  EXPECT_EQ(W<QLabel>(f, "HeaderLabel")->text(), "Long-Exposure Time-lapse");
  EXPECT_EQ(rates->itemText(0), "Sidereal");
}

}  // namespace
}  // namespace app_test
