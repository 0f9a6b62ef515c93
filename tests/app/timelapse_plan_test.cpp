// The time-lapse plans without widgets: which boxes the solver fixes and derives, what they show,
// the checks and the task records, and the restore of the saved check boxes. Expected values are
// the worked examples of the forms' design; tolerances are stated where a value is computed.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/timelapse_plan.h"

namespace timelapse {
namespace {

constexpr double kSidereal = 7.292115845221407e-05;  // rad/s

RegLongInput Reg(std::initializer_list<std::pair<RegLongBox, double>> ticked, int fps = 30) {
  RegLongInput in;
  in.fps = fps;
  for (auto [box, value] : ticked) in.boxes[box] = {true, value * kRegLongToSolver[box]};
  return in;
}

TEST(RegLongPlan, NothingFixedLeavesEveryBoxFreeAndThePlanIncomplete) {
  const RegLongView v = SolveRegLong(Reg({}));
  for (const BoxView& b : v.boxes) {
    EXPECT_FALSE(b.known);
    EXPECT_FALSE(b.ticked);
    EXPECT_TRUE(b.checkEnabled);
    EXPECT_FALSE(b.boxEnabled);
  }
  EXPECT_FALSE(v.complete);
  EXPECT_FALSE(v.swingRowVisible);
}

TEST(RegLongPlan, TotalTimePhotosAndSpeedCompleteThePlan) {
  // 1 h, 360 photos, 90 deg/h at 30 fps: period 10 s, video 12 s, total angle 90 degrees.
  const RegLongView v = SolveRegLong(Reg({{kRegTotal, 1}, {kRegPhotos, 360}, {kRegSpeed, 90}}));
  EXPECT_TRUE(v.complete);
  for (RegLongBox b : {kRegTotal, kRegPhotos, kRegSpeed}) {
    EXPECT_TRUE(v.boxes[b].ticked) << b;
    EXPECT_TRUE(v.boxes[b].checkEnabled) << b;
    EXPECT_TRUE(v.boxes[b].boxEnabled) << b;
  }
  EXPECT_DOUBLE_EQ(v.boxes[kRegPeriod].value, 10);
  EXPECT_DOUBLE_EQ(v.boxes[kRegVideo].value, 12);
  EXPECT_DOUBLE_EQ(v.boxes[kRegSpeed].value, 0.025);  // degrees per second in the solver
  for (RegLongBox b : {kRegVideo, kRegPeriod}) {
    EXPECT_TRUE(v.boxes[b].known) << b;
    EXPECT_FALSE(v.boxes[b].ticked) << b;
    EXPECT_FALSE(v.boxes[b].checkEnabled) << b;  // derived: cannot be fixed on top
    EXPECT_FALSE(v.boxes[b].boxEnabled) << b;
  }
  // The total angle is determined, so the swing range cannot be fixed.
  EXPECT_FALSE(v.boxes[kRegSwingRange].known);
  EXPECT_FALSE(v.boxes[kRegSwingRange].checkEnabled);
}

// The solver holds a derived frame period to at least 1 s; the plan's own period is what its
// values ask for.
TEST(RegLongPlan, ThePlansOwnPeriodBelowTheSolversSecond) {
  struct Case {
    const char* what;
    RegLongInput in;
    double solverPeriod;
    double period;
  };
  RegLongInput swing = Reg({{kRegPhotos, 1001}, {kRegSwingRange, 1}, {kRegSpeed, 720}});
  swing.swings = 1;
  const Case cases[] = {
      {"36 s of 100 photos", Reg({{kRegTotal, 0.01}, {kRegPhotos, 100}, {kRegSpeed, 90}}), 1, 0.36},
      // 1 degree at 0.2 degrees a second takes 5 s, over 1001 photos.
      {"1 degree in 1001 photos at 720 deg/h", swing, 1, 5.0 / 1001},
      {"1 h of 360 photos", Reg({{kRegTotal, 1}, {kRegPhotos, 360}, {kRegSpeed, 90}}), 10, 10},
      {"a fixed period stays", Reg({{kRegPhotos, 100}, {kRegPeriod, 1}, {kRegSpeed, 90}}), 1, 1},
  };
  for (const Case& c : cases) {
    const RegLongView v = SolveRegLong(c.in);
    EXPECT_DOUBLE_EQ(v.boxes[kRegPeriod].value, c.solverPeriod) << c.what;
    EXPECT_NEAR(v.period, c.period, 1e-9) << c.what;
  }
}

TEST(RegLongPlan, HoursAreSecondsInTheSolver) {
  // 540 photos of 10 s: a derived 5400 s, shown as 1.5 h.
  const RegLongView v = SolveRegLong(Reg({{kRegPhotos, 540}, {kRegPeriod, 10}}));
  EXPECT_DOUBLE_EQ(v.boxes[kRegTotal].value / kRegLongToSolver[kRegTotal], 1.5);
  // 2 h of 10 s frames: 720 photos.
  EXPECT_DOUBLE_EQ(SolveRegLong(Reg({{kRegTotal, 2}, {kRegPeriod, 10}})).boxes[kRegPhotos].value, 720);
}

TEST(RegLongPlan, AValueThatDividesByZeroIsDropped) {
  // Swing range 10 twice gives 20 degrees; a fixed speed of 0 would then need 20 / 0 seconds.
  RegLongInput in = Reg({{kRegSwingRange, 10}, {kRegSpeed, 0}});
  in.swings = 2;
  const RegLongView v = SolveRegLong(in);
  EXPECT_TRUE(v.boxes[kRegSwingRange].ticked);
  EXPECT_FALSE(v.boxes[kRegSpeed].ticked);
  EXPECT_FALSE(v.boxes[kRegSpeed].known);
  EXPECT_TRUE(v.swingRowVisible);
}

TEST(RegLongPlan, ASwingRangeOfZeroHidesTheSwingCount) {
  EXPECT_FALSE(SolveRegLong(Reg({{kRegSwingRange, 0}})).swingRowVisible);
  EXPECT_TRUE(SolveRegLong(Reg({{kRegSwingRange, 30}})).swingRowVisible);
}

TEST(RegLongPlan, ARunningTaskLocksEveryBox) {
  RegLongInput in = Reg({{kRegTotal, 1}, {kRegPhotos, 360}});
  in.running = true;
  for (const BoxView& b : SolveRegLong(in).boxes) {
    EXPECT_FALSE(b.checkEnabled);
    EXPECT_FALSE(b.boxEnabled);
  }
}

RegLongFields Fields(bool regular, double period, double exposure, double speedDph) {
  RegLongFields f;
  f.regular = regular;
  f.period = period;
  f.exposure = exposure;
  f.speedDph = speedDph;
  return f;
}

// Fields as the boxes hold them, then the plan's own period and speed (a box holds a derived
// value to its range).
RegLongFields Planned(bool regular, double boxPeriod, double exposure, double boxDph, double period, double dph) {
  RegLongFields f = Fields(regular, boxPeriod, exposure, boxDph);
  f.planPeriod = period;
  f.planSpeedDph = dph;
  return f;
}

TEST(RegLongRecordTest, ChecksTheGapAndTheSpeed) {
  struct Case {
    const char* what;
    RegLongFields fields;
    PlanError error;
  };
  const Case cases[] = {
      {"regular, gap exactly 0.5", Fields(true, 1, 999, 90), PlanError::None},
      {"regular, gap below 0.5", Fields(true, 0.99, 0, 90), PlanError::FramePeriodTooShort},
      {"regular has no speed check", Fields(true, 1, 0, 720), PlanError::None},
      {"long, 119 s exposure in 119.4 s", Fields(false, 119.4, 119, 90), PlanError::FramePeriodTooShort},
      // 24 degrees per frame to turn in 1 s: far above 750 degrees per hour.
      {"long, 720 deg/h, 1 s gap", Fields(false, 120, 119, 720), PlanError::SpeedTooFast},
      {"long, a short gap hides the speed check", Fields(false, 119.4, 119, 720), PlanError::FramePeriodTooShort},
      {"long, 90 deg/h", Fields(false, 120, 60, 90), PlanError::None},
      // The checks run on the plan's values.
      {"regular, a 0.36 s period held at 1 s", Planned(true, 1, 0, 90, 0.36, 90), PlanError::FramePeriodTooShort},
      {"regular, 3600 deg/h held at 720", Planned(true, 3.6, 0, 720, 3.6, 3600), PlanError::SpeedTooFast},
      {"regular, exactly 720 deg/h", Planned(true, 3.6, 0, 720, 3.6, 720), PlanError::None},
      // 20 degrees a frame at the held speed would pass (727 deg/h needed).
      {"long, 1440 deg/h held at 720", Planned(false, 100, 1, 720, 100, 1440), PlanError::SpeedTooFast},
      {"long, a short gap still comes first", Planned(false, 1, 1, 720, 1, 1440), PlanError::FramePeriodTooShort},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildRegLongRecord(c.fields).error, c.error) << c.what;
  // The record carries the boxes' values (a plan that passes holds them unchanged).
  const TaskParams r = BuildRegLongRecord(Planned(true, 3.6, 0, 720, 3.6, 3600)).record;
  EXPECT_DOUBLE_EQ(r.framePeriod, 3.6);
  EXPECT_DOUBLE_EQ(r.speed, 0.2);
}

TEST(RegLongRecordTest, FieldsOfTheRecord) {
  RegLongFields f = Fields(false, 10, 5, 90);
  f.wifiOffOnRun = true;
  f.clockwise = false;
  f.photosTicked = true;
  f.photos = 360.9;
  const TaskParams r = BuildRegLongRecord(f).record;
  EXPECT_EQ(r.mode, TaskMode::LongTimelapse);
  EXPECT_TRUE(r.wifiOffOnRun);
  EXPECT_FALSE(r.clockwise);
  EXPECT_EQ(r.photoCount, 360);
  EXPECT_DOUBLE_EQ(r.effectivePeriod, 10);
  EXPECT_DOUBLE_EQ(r.framePeriod, 10);
  EXPECT_DOUBLE_EQ(r.exposure, 5);
  EXPECT_DOUBLE_EQ(r.speed, 0.025);
  EXPECT_DOUBLE_EQ(r.frameAngle, 0.25);
  EXPECT_FALSE(r.dithering);
  EXPECT_EQ(r.value64, 0);
  EXPECT_DOUBLE_EQ(BuildRegLongRecord(Fields(true, 10, 5, 90)).record.exposure, 0.5);  // regular: fixed
}

TEST(RegLongRecordTest, PhotoCountAndSwing) {
  RegLongFields f = Fields(true, 4, 0, 90);
  f.photos = 77;
  f.photosCheckEnabled = true;  // nothing determines the count: unlimited
  EXPECT_EQ(BuildRegLongRecord(f).record.photoCount, 0);
  f.photosCheckEnabled = false;  // derived
  EXPECT_EQ(BuildRegLongRecord(f).record.photoCount, 77);

  f.swingTicked = true;
  f.swingRange = 120;
  f.swings = 1;
  EXPECT_FALSE(BuildRegLongRecord(f).record.swing);
  EXPECT_EQ(BuildRegLongRecord(f).record.swingRange, 0);
  f.swings = 3;
  EXPECT_TRUE(BuildRegLongRecord(f).record.swing);
  EXPECT_EQ(BuildRegLongRecord(f).record.swingRange, 120);
  f.swingTicked = false;
  EXPECT_FALSE(BuildRegLongRecord(f).record.swing);
  EXPECT_EQ(BuildRegLongRecord(f).record.swingRange, 0);
}

TEST(RegLongApply, RunningTaskValuesForTheBoxes) {
  TaskParams t;
  t.photoCount = 1000;
  t.effectivePeriod = 6;
  t.speed = 0.01;
  t.frameAngle = 0.06;
  const RegLongApplied a = ApplyRegLongTask(t, 30);
  EXPECT_DOUBLE_EQ(a.hours, 6000.0 / 3600);
  EXPECT_EQ(a.videoSeconds, 33);  // whole seconds
  EXPECT_DOUBLE_EQ(a.speedDph, 36);
  EXPECT_DOUBLE_EQ(a.period, 6);
  EXPECT_NEAR(a.swingRange, 999 * 0.06, 1e-9);  // no swing: the whole angle, once
  EXPECT_EQ(a.swings, 1);
  t.swing = true;
  t.swingRange = 20;
  EXPECT_EQ(ApplyRegLongTask(t, 30).swings, 2);  // 59.94 / 20, truncated
}

TEST(Selects, BuildAndRestoreForTheRegularForm) {
  const std::vector<const char*> names(kRegLongNames.begin(), kRegLongNames.end());
  EXPECT_EQ(BuildSelects(names, {true, false, true, false, false, true}), "T_Total;N_Cycles;V_Total");
  EXPECT_EQ(BuildSelects(names, std::vector<bool>(6, false)), "");

  const std::array<double, kRegBoxCount> values = {3600, 10, 300, 12, 30, 0.025};
  // The restore knows no frame rate, so the photo count is still free when its turn comes.
  EXPECT_EQ(RestoreRegLongSelects("T_Total;T_Video;N_Cycles", values, 1),
            (std::vector<bool>{true, true, true, false, false, false}));
  // T_Total and N_Cycles determine the period.
  EXPECT_EQ(RestoreRegLongSelects("T_Total;N_Cycles;T_Cycle", values, 1),
            (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_EQ(RestoreRegLongSelects("nonsense;;A_Range", values, 2),
            (std::vector<bool>{false, false, false, false, true, false}));
  EXPECT_EQ(RestoreRegLongSelects("", values, 1), std::vector<bool>(6, false));
}

TEST(Selects, TheAstroFormRestoresOneName) {
  const std::array<double, kAtlBoxCount> values = {3600, 10, 300};
  EXPECT_EQ(RestoreAtlSelects("T_Total;N_Cycles", values), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(RestoreAtlSelects("N_Cycles", values), (std::vector<bool>{false, false, true}));
}

AtlInput Atl(double exposure, std::initializer_list<std::pair<AtlBox, double>> ticked, int fps = 30) {
  AtlInput in;
  in.fps = fps;
  in.exposure = exposure;
  in.rateRadPerSec = kSidereal;
  for (auto [box, value] : ticked) in.boxes[box] = {true, value * kAtlToSolver[box]};
  return in;
}

TEST(AtlPlan, PhotosDeriveTheTotalTimeAndTheVideo) {
  // Exposure 120 s at the sidereal rate: 126.3462 s per frame.
  const auto v = SolveAtl(Atl(120, {{kAtlPhotos, 300}}));
  EXPECT_TRUE(v[kAtlPhotos].ticked);
  EXPECT_NEAR(AtlBoxValue(kAtlTotal, v[kAtlTotal].value), 10.5288, 1e-4);
  EXPECT_EQ(AtlBoxValue(kAtlVideo, v[kAtlVideo].value), 10);
  EXPECT_FALSE(v[kAtlTotal].checkEnabled);
  EXPECT_FALSE(v[kAtlVideo].checkEnabled);
  // 301 photos at 25 fps: 12.04 s, shown as 12.
  const auto v25 = SolveAtl(Atl(120, {{kAtlPhotos, 301}}, 25));
  EXPECT_NEAR(v25[kAtlVideo].value, 12.04, 1e-12);
  EXPECT_EQ(AtlBoxValue(kAtlVideo, v25[kAtlVideo].value), 12);
  EXPECT_EQ(AtlBoxValue(kAtlVideo, 12.5), 13);  // halves away from zero
}

TEST(AtlPlan, TotalTimeDerivesThePhotos) {
  const auto v = SolveAtl(Atl(120, {{kAtlTotal, 1}}));
  EXPECT_NEAR(v[kAtlPhotos].value, 3600 / 126.3462, 1e-3);
  EXPECT_EQ(AtlBoxValue(kAtlPhotos, v[kAtlPhotos].value), 28);
}

TEST(AtlPlan, NothingTickedLeavesThePhotoCountFree) {
  const auto v = SolveAtl(Atl(120, {}));
  for (const BoxView& b : v) {
    EXPECT_FALSE(b.known);
    EXPECT_TRUE(b.checkEnabled);
    EXPECT_FALSE(b.boxEnabled);
  }
  AtlFields f;
  f.exposure = 120;
  f.rateRadPerSec = kSidereal;
  f.photos = 150;
  f.photosCheckEnabled = v[kAtlPhotos].checkEnabled;
  EXPECT_EQ(BuildAtlRecord(f).record.photoCount, 0);
}

TEST(AtlRecord, SiderealExample) {
  AtlFields f;
  f.exposure = 120;
  f.rateRadPerSec = kSidereal;
  f.photosTicked = true;
  f.photos = 300;
  f.wifiOffOnRun = true;
  const TaskParams r = BuildAtlRecord(f).record;
  EXPECT_EQ(r.mode, TaskMode::AstroTimelapse);
  EXPECT_TRUE(r.clockwise);
  EXPECT_TRUE(r.wifiOffOnRun);
  EXPECT_NEAR(r.effectivePeriod, 126.3462, 1e-4);
  EXPECT_DOUBLE_EQ(r.framePeriod, r.effectivePeriod);
  EXPECT_NEAR(r.speed, 0.0041781, 1e-7);
  EXPECT_NEAR(r.frameAngle, 0.52788, 1e-5);
  EXPECT_EQ(r.photoCount, 300);
  EXPECT_DOUBLE_EQ(r.exposure, 120);
  EXPECT_FALSE(r.swing);
  EXPECT_FALSE(r.dithering);
  f.northern = false;
  EXPECT_FALSE(BuildAtlRecord(f).record.clockwise);
}

}  // namespace
}  // namespace timelapse
