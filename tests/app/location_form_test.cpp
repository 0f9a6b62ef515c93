// The location form: manual entry in degrees, minutes and seconds, the sensor's reading (east
// turned to west-positive), the background read at start-up with its 3 s start and 20 s give-up
// on the test clock, and what is stored when the form closes. The sensor is the fake, save where
// the build's own is named: that one reads no positioning library before it first switches on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/forms/location_form.h"
#include "app/forms/toaster.h"
#include "platform/qt/location_sensor.h"
#include "platform/std/exception.h"
#include "platform/std/message_bus.h"
#include "services/kvstore.h"
#include "services/loc_manager.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

// Degrees to radians; the store and ReadSensor work in radians, so 35.5° is checked as 35.5 * kDeg
// ≈ 0.6196.
constexpr double kDeg = std::numbers::pi / 180;

// Both coordinates are flagged present, in degrees with north and east positive; altitude keeps
// the fix type's default, which ReadSensor turns into 0.
plat::qt::LocationFix Fix(double latNorth, double lonEast) {
  plat::qt::LocationFix f;
  f.hasLatitude = f.hasLongitude = true;
  f.latitude = latNorth;
  f.longitude = lonEast;
  return f;
}

// Each test starts with the store re-initialised, a fake sensor owned by form_, and main_ shown
// beneath, so closing form_ returns to main_.
class Location : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // This runs before the form is built, so every test starts from the store's defaults, where
    // use-sensor is on (the positioning test asserts this without setting it).
    HV::CLocManager::Instance()->Init();  // the fresh folder's (default) site
    auto sensor = std::make_unique<plat::qt::FakeLocationSensor>();
    // A non-owning pointer taken before the move: it is valid only while form_ holds this sensor,
    // and is cleared where form_ is replaced.
    sensor_ = sensor.get();
    form_ = std::make_unique<Tf_Location>(std::move(sensor));
    StartWith(&main_);
  }
  void TearDown() override {
    // The form, and with it its sensor, is destroyed before the bus message and the base teardown.
    form_.reset();
    // The process's toaster takes its band back from the main form, which ends with the test.
    plat::DefaultMessageBus().Send(FormsManChangeMessage(&main_, false, false));
    WindowTest::TearDown();
  }
  template <class W>
  W* Get(const char* name) const {
    // A missing child fails the test with its name as the message, but the null still goes back to
    // the caller.
    W* w = form_->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Open() {
    fm_.Show(form_.get());
    // Runs what showing queued (switching the sensor on, filling the boxes), so checks see the
    // opened state.
    ProcessQueued();
  }
  void CloseForm() {
    form_->Close();
    // The store is written by the close, so its values are read only after the queued work has
    // run.
    ProcessQueued();
  }
  // Builds the three box names from the prefix: "Lat" gives EdLatD, EdLatM and EdLatS.
  void SetBoxes(const char* prefix, int d, int m, int s) {
    Get<QSpinBox>((std::string("Ed") + prefix + "D").c_str())->setValue(d);
    Get<QSpinBox>((std::string("Ed") + prefix + "M").c_str())->setValue(m);
    Get<QSpinBox>((std::string("Ed") + prefix + "S").c_str())->setValue(s);
  }
  static HV::CLocManager* Loc() { return HV::CLocManager::Instance(); }
  // The text of the last toast shown; it stays until replaced or cleared.
  static QString Toast() { return TToaster::Instance()->Label()->text(); }

  PlainForm main_{"main"};
  plat::qt::FakeLocationSensor* sensor_ = nullptr;
  std::unique_ptr<Tf_Location> form_;
};

// South and east are negative in the store: 35°30′S gives -35.5°, 139°45′E gives -139.75°, and
// 0°0′5″W gives +5/3600°. The last case is the largest value each box set allows.
TEST_F(Location, ManualEntryIsStoredWithItsHemispheres) {
  struct Case {
    int latD, latM, latS;
    const char* latButton;
    int lonD, lonM, lonS;
    const char* lonButton;
    double lat, lon;
  } cases[] = {
      {35, 30, 0, "BtnLatS", 139, 45, 0, "BtnLonE", -35.5 * kDeg, -139.75 * kDeg},
      {51, 28, 40, "BtnLatN", 0, 0, 5, "BtnLonW", (51 + 28 / 60.0 + 40 / 3600.0) * kDeg, 5 / 3600.0 * kDeg},
      {89, 59, 59, "BtnLatN", 179, 59, 59, "BtnLonW", (89 + 59 / 60.0 + 59 / 3600.0) * kDeg,
       (179 + 59 / 60.0 + 59 / 3600.0) * kDeg},
  };
  // Use-sensor off opens the manual block, and the close must leave it off.
  Loc()->SetUseSensor(false);
  for (const Case& c : cases) {
    // The boxes are set after Open, because Open refills them from the store.
    Open();
    SetBoxes("Lat", c.latD, c.latM, c.latS);
    SetBoxes("Lon", c.lonD, c.lonM, c.lonS);
    Get<QPushButton>(c.latButton)->setChecked(true);
    Get<QPushButton>(c.lonButton)->setChecked(true);
    Get<QSpinBox>("EdAltMeters")->setValue(812);
    CloseForm();
    EXPECT_NEAR(Loc()->GetLatitude(), c.lat, 1e-12) << c.latD;
    EXPECT_NEAR(Loc()->GetLongitude(), c.lon, 1e-12) << c.lonD;
    EXPECT_DOUBLE_EQ(Loc()->GetAltitude(), 812);
    EXPECT_TRUE(Loc()->IsLocationSet());
    EXPECT_FALSE(Loc()->GetUseSensor());
    // The saved latitude matches the entered one as well.
    EXPECT_NEAR(Loc()->GetSavedLatitude(), c.lat, 1e-12);
  }
}

TEST_F(Location, ManualBoxesAreFilledFromTheStoreAndClosingUntouchedKeepsIt) {
  Loc()->SetUseSensor(false);
  // With nothing entered, closing still stores 0, 0 and marks the location as set.
  Open();  // nothing stored yet: 0 with N and W pressed
  EXPECT_TRUE(Get<QPushButton>("BtnLatN")->isChecked());
  EXPECT_TRUE(Get<QPushButton>("BtnLonW")->isChecked());
  EXPECT_EQ(Get<QSpinBox>("EdLatD")->value(), 0);
  CloseForm();
  EXPECT_EQ(Loc()->GetLatitude(), 0.0);
  EXPECT_EQ(Loc()->GetLongitude(), 0.0);
  EXPECT_TRUE(Loc()->IsLocationSet());

  // Stored negatives show as S and E, with the boxes holding absolute values: 33°52′4″ and
  // 151°12′36″.
  Loc()->SetLatitude(-(33 + 52 / 60.0 + 4 / 3600.0) * kDeg);
  Loc()->SetLongitude(-(151 + 12 / 60.0 + 36 / 3600.0) * kDeg);  // east
  Open();
  EXPECT_TRUE(Get<QPushButton>("BtnLatS")->isChecked());
  EXPECT_TRUE(Get<QPushButton>("BtnLonE")->isChecked());
  EXPECT_EQ(Get<QSpinBox>("EdLatD")->value(), 33);
  EXPECT_EQ(Get<QSpinBox>("EdLatM")->value(), 52);
  EXPECT_EQ(Get<QSpinBox>("EdLatS")->value(), 4);
  EXPECT_EQ(Get<QSpinBox>("EdLonD")->value(), 151);
  EXPECT_EQ(Get<QSpinBox>("EdLonM")->value(), 12);
  EXPECT_EQ(Get<QSpinBox>("EdLonS")->value(), 36);
  CloseForm();
  // Whole seconds round-trip: an untouched close rewrites the same radians to within 1e-12.
  EXPECT_NEAR(Loc()->GetLatitude(), -(33 + 52 / 60.0 + 4 / 3600.0) * kDeg, 1e-12);
}

// 139.75°E becomes -(139.75 * kDeg), and an unflagged altitude becomes 0.
TEST_F(Location, SensorReadingTurnsEastIntoWestPositiveAndMissingAltitudeIntoZero) {
  sensor_->Report(Fix(35.5, 139.75));
  const LocationReading r = form_->ReadSensor();
  EXPECT_TRUE(r.valid);
  EXPECT_DOUBLE_EQ(r.latitude, 35.5 * kDeg);
  EXPECT_DOUBLE_EQ(r.longitude, -(139.75 * kDeg));
  EXPECT_EQ(r.altitude, 0.0);

  // A fix without longitude is not valid. SaveReading throws for it; the inner catch checks the
  // message and rethrows, so EXPECT_THROW still sees the type.
  plat::qt::LocationFix onlyLat;
  onlyLat.hasLatitude = true;
  onlyLat.latitude = 10;
  sensor_->Report(onlyLat);
  EXPECT_FALSE(form_->ReadSensor().valid);
  EXPECT_THROW(
      try { form_->SaveReading(form_->ReadSensor()); } catch (const HV::Exception& e) {
        EXPECT_STREQ(e.what(), "Error: Tf_Location::SaveReading()");
        throw;
      },
      HV::Exception);
}

// Until a fix arrives, only the waiting status shows: neither the reading nor the manual block.
TEST_F(Location, SensorOnTheFormShowsStatusThenTheFixAndStoresItOnClose) {
  Loc()->SetUseSensor(true);
  Open();
  EXPECT_TRUE(sensor_->Active());
  EXPECT_EQ(Get<QLabel>("lbGpsStatus")->text(), "No Signal");
  EXPECT_FALSE(Get<QWidget>("SpinnerGpsWaiting")->isHidden());
  EXPECT_FALSE(Get<QWidget>("TbPermissionReminder")->isHidden());
  EXPECT_TRUE(Get<QWidget>("layReading")->isHidden());
  EXPECT_TRUE(Get<QWidget>("layManual")->isHidden());

  std::thread([this] { sensor_->Report(Fix(-33.5, 151.25)); }).join();  // a worker thread's report
  EXPECT_TRUE(Get<QWidget>("layReading")->isHidden()) << "the change runs queued on the UI thread";
  // The queued update now runs on this thread.
  ProcessQueued();
  EXPECT_FALSE(Get<QWidget>("layReading")->isHidden());
  EXPECT_TRUE(Get<QWidget>("tbGpsStatus")->isHidden());
  EXPECT_TRUE(Get<QWidget>("TbPermissionReminder")->isHidden());
  // The fix is shown in degrees and minutes with a hemisphere letter: 0.5° is 30′ and 0.25° is
  // 15′.
  EXPECT_EQ(Get<QLabel>("lbGpsLat")->text(), "33°30′S");
  EXPECT_EQ(Get<QLabel>("lbGpsLong")->text(), "151°15′E");
  // The altitude row's visibility follows the global ShowAltitudeRows.
  EXPECT_TRUE(Get<QWidget>("tbGpsAlt")->isHidden() == !ShowAltitudeRows);

  CloseForm();
  EXPECT_FALSE(sensor_->Active());
  // Closing switches the sensor off and stores the shown fix, with east negated: 151.25°E becomes
  // -151.25 * kDeg.
  EXPECT_DOUBLE_EQ(Loc()->GetLatitude(), -33.5 * kDeg);
  EXPECT_DOUBLE_EQ(Loc()->GetLongitude(), -151.25 * kDeg);
  EXPECT_TRUE(Loc()->GetUseSensor());
  EXPECT_TRUE(Loc()->IsLocationSet());
}

// Closing without a fix turns use-sensor off and marks the location unset, but keeps the earlier
// 0.5.
TEST_F(Location, SensorSwitchOnWithoutAFixStoresNothingAndTurnsTheSensorOff) {
  Loc()->SetLatitude(0.5);
  Loc()->SetUseSensor(true);
  Open();
  CloseForm();
  EXPECT_FALSE(Loc()->GetUseSensor());
  EXPECT_FALSE(Loc()->IsLocationSet());
  EXPECT_EQ(Loc()->GetLatitude(), 0.5);

  // With canActivate false, SetActive fails and the form shows no spinner but still shows the
  // reminder.
  sensor_->canActivate = false;  // no sensor at all
  Loc()->SetUseSensor(true);
  Open();
  EXPECT_EQ(Get<QLabel>("lbGpsStatus")->text(), "No Location Sensor");
  EXPECT_TRUE(Get<QWidget>("SpinnerGpsWaiting")->isHidden());
  EXPECT_FALSE(Get<QWidget>("TbPermissionReminder")->isHidden());
  CloseForm();
}

// The read switches on exactly 3000 ms after the call: nothing at 2999, active at 3000 with the
// give-up timer running.
TEST_F(Location, BackgroundReadStartsAfterThreeSecondsAndStoresTheFirstFix) {
  Loc()->SetUseSensor(true);
  form_->StartBackgroundRead();
  Advance(2999);
  EXPECT_EQ(sensor_->activations, 0);
  Advance(1);
  EXPECT_TRUE(sensor_->Active());
  EXPECT_TRUE(form_->TmOneShotBackground.Enabled());
  // A fix with no flags set leaves the read running.
  sensor_->Report(plat::qt::LocationFix{});  // no fix yet: the read goes on
  ProcessQueued();
  EXPECT_TRUE(form_->TmOneShotBackground.Enabled());
  plat::qt::LocationFix f = Fix(48.25, -2.5);
  f.hasAltitude = true;
  f.altitude = 310;
  // The first full fix ends the read. It stores 48.25° and turns -2.5 (east of zero) into +2.5°,
  // with the flagged altitude.
  sensor_->Report(f);
  ProcessQueued();
  EXPECT_FALSE(form_->TmOneShotBackground.Enabled());
  EXPECT_FALSE(sensor_->Active());
  EXPECT_DOUBLE_EQ(Loc()->GetLatitude(), 48.25 * kDeg);
  EXPECT_DOUBLE_EQ(Loc()->GetLongitude(), 2.5 * kDeg);
  EXPECT_DOUBLE_EQ(Loc()->GetAltitude(), 310);
  EXPECT_TRUE(Loc()->IsLocationSet());
  EXPECT_EQ(Toast(), "Location Updated");
  EXPECT_TRUE(form_->isHidden()) << "the background read never shows the form";
}

// The give-up comes 20000 ms after the 3000 ms start: still active at 22999, switched off at
// 23000, with the earlier 0.25 kept.
TEST_F(Location, BackgroundReadGivesUpAfterTwentySecondsOrWhenTheSensorIsOff) {
  Loc()->SetLatitude(0.25);
  Loc()->SetUseSensor(true);
  form_->StartBackgroundRead();
  Advance(3000 + 19999);
  EXPECT_TRUE(sensor_->Active());
  Advance(1);
  EXPECT_FALSE(sensor_->Active());
  EXPECT_FALSE(form_->TmOneShotBackground.Enabled());
  EXPECT_EQ(Toast(), "Cannot read location sensor");
  EXPECT_EQ(Loc()->GetLatitude(), 0.25);

  Loc()->SetUseSensor(false);  // "loc.use_sensor" off: no read at all
  form_->StartBackgroundRead();
  Advance(60000);
  // Still the one activation from the first read, after 60 s with use-sensor off.
  EXPECT_EQ(sensor_->activations, 1);

  sensor_->canActivate = false;
  Loc()->SetUseSensor(true);
  // Cleared so that the later toast is shown to be a new one.
  TToaster::Instance()->Label()->clear();
  form_->StartBackgroundRead();
  // Without a sensor, the read gives up at its 3 s start.
  Advance(3000);
  EXPECT_EQ(Toast(), "Cannot read location sensor");
  EXPECT_FALSE(form_->TmOneShotBackground.Enabled());
}

TEST_F(Location, OpeningTheFormDuringABackgroundReadShowsTheFixInsteadOfStoringIt) {
  Loc()->SetUseSensor(true);
  form_->StartBackgroundRead();
  Advance(3000);
  ASSERT_TRUE(form_->TmOneShotBackground.Enabled());
  Open();
  // Opening the form cancels the give-up, and the fix then goes to the display rather than the
  // store.
  EXPECT_FALSE(form_->TmOneShotBackground.Enabled());
  sensor_->Report(Fix(12, 34));
  ProcessQueued();
  EXPECT_FALSE(Loc()->IsLocationSet());
  EXPECT_EQ(Get<QLabel>("lbGpsLat")->text(), "12°00′N");
  // 30 s is past the 20 s limit, yet the sensor stays on.
  Advance(30000);  // the cancelled time-out never fires
  EXPECT_TRUE(sensor_->Active());
  CloseForm();
  // Only the close stores the fix seen on the form.
  EXPECT_DOUBLE_EQ(Loc()->GetLatitude(), 12 * kDeg);
  EXPECT_TRUE(Loc()->IsLocationSet());
}

TEST_F(Location, SwitchingBetweenSensorAndManualShowsOneBlock) {
  Loc()->SetUseSensor(false);
  Open();
  auto* sw = Get<QCheckBox>("SwcLocationGps");
  EXPECT_FALSE(sw->isChecked());
  EXPECT_TRUE(Get<QWidget>("layGps")->isHidden());
  EXPECT_FALSE(Get<QWidget>("layManual")->isHidden());
  EXPECT_EQ(Get<QWidget>("tbManualAlt")->isHidden(), !ShowAltitudeRows);
  // Checking the switch turns the sensor on and swaps the blocks; unchecking reverses both.
  sw->setChecked(true);
  EXPECT_TRUE(sensor_->Active());
  EXPECT_FALSE(Get<QWidget>("layGps")->isHidden());
  EXPECT_TRUE(Get<QWidget>("layManual")->isHidden());
  sw->setChecked(false);
  EXPECT_FALSE(sensor_->Active());
  EXPECT_FALSE(Get<QWidget>("layManual")->isHidden());
  CloseForm();
}

TEST_F(Location, WithoutAPositioningServiceTheBuildsSensorNeverSwitchesOn) {
  // No system bus answers at this address, so no GeoClue either, whatever the machine runs.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumivor-test-no-bus");
  // The build's own sensor, created after the bus address is set. The fake was destroyed with the
  // old form, hence the null.
  form_ = std::make_unique<Tf_Location>(plat::qt::CreateLocationSensor());
  sensor_ = nullptr;
  // SetActive reports failure by returning false.
  EXPECT_FALSE(form_->LocSensor().SetActive(true));
  EXPECT_FALSE(form_->LocSensor().Active());

  // The start-up's background read gives up when it starts, not 20 s later.
  ASSERT_TRUE(Loc()->GetUseSensor());
  form_->StartBackgroundRead();
  Advance(3000);
  EXPECT_FALSE(form_->TmOneShotBackground.Enabled());
  EXPECT_EQ(Toast(), "Cannot read location sensor");

  Open();
  EXPECT_EQ(Get<QLabel>("lbGpsStatus")->text(), "No Location Sensor");
  EXPECT_TRUE(Get<QWidget>("SpinnerGpsWaiting")->isHidden());
  CloseForm();
  // The open form got no reading, so use-sensor ends off.
  EXPECT_FALSE(Loc()->GetUseSensor()) << "no reading: the next start does not try the sensor";
}

// Runs in a fresh copy of the test program, whose libraries are only those it started with; it
// exits 0 when every check held.
void PositioningLoadChecks() {
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumivor-test-no-bus");
  // Lists the mapped libraries whose names hold either of the two positioning names.
  const auto loaded = [] {
    std::vector<std::string> found = MappedLibraries("libQt6Positioning");
    for (const std::string& module : MappedLibraries("lumivor-positioning")) found.push_back(module);
    return found;
  };
  // Nothing positioning-related may be loaded before a sensor exists.
  bool held = loaded().empty();
  const std::unique_ptr<plat::qt::LocationSensor> sensor = plat::qt::CreateLocationSensor();
  // Creating a sensor and switching it off must load nothing and leave it inactive, with no
  // latitude.
  sensor->SetActive(false);
  held = held && loaded().empty() && !sensor->Active() && !sensor->Fix().hasLatitude;
  for (const std::string& library : loaded())
    std::fprintf(stderr, "loaded before the sensor switched on: %s\n", library.c_str());
  sensor->SetActive(true);
#ifdef LUMI_POSITIONING_MODULE_PATH
  const bool expected = true;  // this build reads Qt Positioning through its module
#else
  const bool expected = false;
#endif
  // A mismatch in either direction is printed and fails the run.
  if (loaded().empty() == expected) {
    std::fprintf(stderr, "the positioning library %s when the sensor switched on\n",
                 expected ? "was not loaded" : "was loaded");
    held = false;
  }
  // The exit code carries the result to EXPECT_EXIT in the parent process.
  std::exit(held ? 0 : 1);
}

TEST(LocationSensor, ThePositioningLibraryIsLoadedWhenTheSensorFirstSwitchesOn) {
  // The threadsafe style re-executes the test binary, so the child starts with only the libraries
  // it was linked with.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any output on stderr.
  EXPECT_EXIT(PositioningLoadChecks(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Location, StartUpHidesTheAltitudeRowsAndTheHardwareBackKeyCloses) {
  const bool saved = ShowAltitudeRows;
  // This clears ShowAltitudeRows, so a form built afterwards hides both altitude rows. The old
  // value is restored for the later tests.
  LocationStartupClearFlag();
  EXPECT_FALSE(ShowAltitudeRows);
  Tf_Location form(std::make_unique<plat::qt::FakeLocationSensor>());
  EXPECT_TRUE(form.findChild<QWidget*>("tbGpsAlt")->isHidden());
  EXPECT_TRUE(form.findChild<QWidget*>("tbManualAlt")->isHidden());
  ShowAltitudeRows = saved;

  Loc()->SetUseSensor(false);
  Open();
  ASSERT_EQ(fm_.GetCurrentForm(), form_.get());
  // The back key's release, sent synchronously to the form, closes it like a normal close, which
  // stores the location.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier);
  QCoreApplication::sendEvent(form_.get(), &release);
  ProcessQueued();
  EXPECT_NE(fm_.GetCurrentForm(), form_.get());
  EXPECT_TRUE(Loc()->IsLocationSet());
}

}  // namespace
}  // namespace app_test
