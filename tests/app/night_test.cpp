// The night style: by the stored mode, and in automatic mode by the sun at the observer's place
// and the test clock's time (read as UTC); re-evaluated on form-stack and location changes;
// the panel colours follow it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <memory>
#include <numbers>

#include "app/app_core.h"
#include "app/form_style.h"
#include "app/night_manager.h"
#include "app/program.h"
#include "platform/qt/style_manager.h"
#include "platform/std/translator.h"
#include "services/kvstore.h"
#include "services/loc_manager.h"
#include "services/visibility.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

constexpr double kDeg = std::numbers::pi / 180;
constexpr int64_t kDec6Midnight = 1'764'979'200'000;  // 2025-12-06 00:00:00 UTC
constexpr int64_t kHour = 3'600'000;

class Night : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    HV::CAppCore::Instance();  // follows the observer location
    HV::CLocManager::Instance()->Init();
    CNightManager::Instance()->Init();
    CNightManager::Instance()->Apply(false);  // each test starts by day
  }
  void TearDown() override {
    CNightManager::Instance()->Apply(false);
    WindowTest::TearDown();
  }
  static bool NightStyleOn() { return plat::qt::StyleManager::CurrentResource() == CNightManager::kNightStyle; }
  void Place(double latDeg, double lonEastDeg) {
    HV::CLocManager::Instance()->SetLatitude(latDeg * kDeg);
    HV::CLocManager::Instance()->SetLongitude(-lonEastDeg * kDeg);  // positive west
  }
};

TEST_F(Night, AutomaticModeFollowsTheSunAtThePlaceAndTime) {
  struct Case {
    const char* where;
    double lat, lonEast;
    int64_t wallMs;
    bool night;
  } cases[] = {
      {"equator, noon UTC at 0 E", 0, 0, kDec6Midnight + 12 * kHour, false},
      {"equator, midnight UTC at 0 E", 0, 0, kDec6Midnight, true},
      {"equator, noon UTC at 180 W (local midnight)", 0, -180, kDec6Midnight + 12 * kHour, true},
      {"equator, 23:00 UTC at 150 E (local morning)", 0, 150, kDec6Midnight + 23 * kHour, false},
      {"78 N in December (polar night), noon", 78, 15, kDec6Midnight + 12 * kHour, true},
      {"78 S in December (midnight sun), midnight", -78, 0, kDec6Midnight, false},
  };
  for (const Case& c : cases) {
    plat::ScopedTestTime clock(true, c.wallMs);
    Place(c.lat, c.lonEast);
    CNightManager::Instance()->Update();
    EXPECT_EQ(CNightManager::Instance()->nightState.Value(), c.night) << c.where;
    EXPECT_EQ(NightStyleOn(), c.night) << c.where;
  }
}

TEST_F(Night, ModesAndSetModeStoreAndApplyAtOnce) {
  plat::ScopedTestTime noon(true, kDec6Midnight + 12 * kHour);
  Place(0, 0);
  struct Case {
    int stored;
    bool night;
  } cases[] = {{0, false}, {1, true}, {2, false}, {7, true}, {-1, true}};
  for (const Case& c : cases) {
    CKVStore(true).SetInt("night_mode", c.stored);
    CNightManager::Instance()->Update();
    EXPECT_EQ(NightStyleOn(), c.night) << "stored " << c.stored;
  }
  CNightManager::Instance()->SetMode(1);
  EXPECT_TRUE(NightStyleOn());
  EXPECT_EQ(CNightManager::Instance()->GetMode(), 1);
  CNightManager::Instance()->SetMode(5);  // out of range: off
  EXPECT_EQ(CKVStore(false).GetInt("night_mode", -9), 0);
  EXPECT_FALSE(NightStyleOn());
  std::remove((dir_ / "Settings.txt").c_str());
  EXPECT_EQ(CNightManager::Instance()->LoadMode(), 2);  // no file: automatic
}

TEST_F(Night, SameStateNeverReloadsTheStyle) {
  CKVStore(true).SetInt("night_mode", 1);
  CNightManager::Instance()->Update();
  const int loads = plat::qt::StyleManager::LoadCount();
  for (int i = 0; i < 3; ++i) CNightManager::Instance()->Update();
  EXPECT_EQ(plat::qt::StyleManager::LoadCount(), loads);
}

TEST_F(Night, FormStackAndLocationChangesReEvaluate) {
  plat::ScopedTestTime clock(true, kDec6Midnight + 12 * kHour);
  Place(0, 0);
  PlainForm main("main"), other("other");
  StartWith(&main);
  InitAfterMainForm();  // night style start-up and its form-stack listener
  EXPECT_FALSE(NightStyleOn());
  // The sun sets while a form is open: nothing changes until the stack or the place changes.
  clock->Advance(9 * kHour);
  EXPECT_FALSE(NightStyleOn());
  fm_.Show(&other);
  EXPECT_TRUE(NightStyleOn());
  Place(0, 150);  // morning there
  EXPECT_FALSE(NightStyleOn());
  other.Close();
}

TEST_F(Night, StartUpInTheNightLoadsTheNightStyleOnce) {
  CKVStore(true).SetInt("night_mode", 1);
  const int loads = plat::qt::StyleManager::LoadCount();
  CNightManager::Instance()->Apply(false);
  CNightManager::Instance()->Init();
  EXPECT_TRUE(NightStyleOn());
  EXPECT_EQ(plat::qt::StyleManager::LoadCount(), loads + 1);
}

TEST_F(Night, PanelBackgroundFollowsTheNightState) {
  QFrame panel;
  int kind = -1;
  StylePanelBackground(&kind, &panel, 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(panel.palette().color(QPalette::Window).rgba(), 0xFFE4E4E4u);
  CNightManager::Instance()->Apply(true);
  EXPECT_EQ(panel.palette().color(QPalette::Window).rgba(), 0xFF050505u);
  QRgb c = 0;
  EXPECT_TRUE(PanelColour(2, true, c));
  EXPECT_EQ(c, 0xFF1C1C1Cu);
  EXPECT_TRUE(PanelColour(0, false, c));
  EXPECT_EQ(c, 0xFFFFFFFFu);
  EXPECT_FALSE(PanelColour(3, false, c));
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The brightest red of a picture (the night style draws in reds only).
int BrightestRed(const QImage& image) {
  int most = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) most = std::max(most, qRed(image.pixel(x, y)));
  return most;
}

TEST_F(Night, LockedSwitchesAndListsLookDimmedAtNight) {
  // While a task runs the forms lock their switches and the profile list; by night a locked one
  // must not look live. Each control is pictured live and locked, checked or holding an item.
  CNightManager::Instance()->Apply(true);
  ASSERT_TRUE(NightStyleOn());
  QWidget page;
  page.resize(200, 120);
  auto* check = new QCheckBox("Photos", &page);
  check->setChecked(true);
  check->setGeometry(0, 0, 200, 40);
  auto* list = new QListWidget(&page);
  list->addItem("Orion M42");
  list->setCurrentRow(0);
  list->setGeometry(0, 40, 200, 80);
  page.show();
  ProcessQueued();
  for (QWidget* control : std::initializer_list<QWidget*>{check, list}) {
    control->setEnabled(true);
    const int live = BrightestRed(control->grab().toImage());
    control->setEnabled(false);
    const int locked = BrightestRed(control->grab().toImage());
    EXPECT_LT(locked, live * 2 / 3) << control->metaObject()->className() << ": live " << live << ", locked " << locked;
  }
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST_F(Night, AFormsOwnSheetIsSetAgainOnlyWhenItChanges) {
  // Each form follows the day and the night with a sheet of its own, set again after every change
  // of style or of language; setting the same sheet again restyles the whole form for nothing.
  // By day and at night, a change of language leaves the form's widgets as they are.
  for (bool night : {false, true}) {
    SCOPED_TRACE(night ? "at night" : "by day");
    CNightManager::Instance()->Apply(night);
    QWidget form;
    auto* band = new QFrame(&form);
    band->setObjectName("rectErr");
    auto* text = new QLabel("Speed exceeds the tracker's limit.", band);
    text->setObjectName("lbError");
    FollowDayNightSheet(&form, "params");
    form.show();
    ProcessQueued();
    const QString sheet = form.styleSheet();
    EventSpy counted(text, QEvent::StyleChange);  // a restyle each
    plat::Translator::Instance().SetLanguage("de", std::make_shared<plat::Translator::Table>());
    plat::Translator::Instance().SetLanguage("en", nullptr);
    ProcessQueued();
    EXPECT_EQ(counted.count, 0);
    EXPECT_EQ(form.styleSheet(), sheet);
  }
}

}  // namespace
}  // namespace app_test
