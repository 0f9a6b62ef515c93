// The polar-scope clock on the offscreen platform: the location question, the clock rows, the
// hemisphere switch, the reticle drawn at a known instant and the light buttons.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>
#include <numbers>

#include "app/forms/polar_scope.h"
#include "app/night_manager.h"
#include "app/tool_hooks.h"
#include "core/astro_math.h"
#include "services/astro_format.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"
#include "services/polar_clock.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

class PolarScope : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = ToolsHooks();
    ToolsHooks() = {};
    ToolsHooks().showLocation = [this] { ++locationShown_; };
    ToolsHooks().showConnectPopup = [this](std::function<void(int)> done) {
      ++popups_;
      if (done) done(2);  // cancelled
    };
    HV::CLocManager::Instance()->Init();
    main_ = std::make_unique<PlainForm>("main");
    StartWith(main_.get());
    form_ = std::make_unique<Tf_PolarScope>();
  }
  void TearDown() override {
    if (fm_.GetCurrentForm() == form_.get()) form_->Close();
    form_.reset();
    main_.reset();
    HV::CLocManager::Instance()->SetLocationSet(false);
    CNightManager::Instance()->Apply(false);  // the places above may have switched the style
    ToolsHooks() = saved_;
    WindowTest::TearDown();
  }
  void SetPlace(double latDeg, double lonWestDeg) {
    HV::CLocManager::Instance()->SetLatitude(latDeg * kDeg);
    HV::CLocManager::Instance()->SetLongitude(lonWestDeg * kDeg);
    HV::CLocManager::Instance()->SetLocationSet(true);
  }
  void Open() {
    fm_.Show(form_.get());
    ProcessQueued();
  }
  QImage Draw(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    form_->fr_PolarScope->PaintReticle(painter, size);
    painter.end();
    return image;
  }

  ToolHooks saved_;
  std::unique_ptr<PlainForm> main_;
  std::unique_ptr<Tf_PolarScope> form_;
  int locationShown_ = 0;
  int popups_ = 0;
};

TEST_F(PolarScope, WithoutLocationAsksAndOpensTheLocationForm) {
  HV::CLocManager::Instance()->SetLocationSet(false);
  Open();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text, "Please check location settings.");
  EXPECT_FALSE(dialogs_.Requests()[0].twoButtons);
  EXPECT_EQ(locationShown_, 1);
  EXPECT_FALSE(form_->fr_PolarScope->TimerPScope.Enabled());
}

TEST_F(PolarScope, RowsFollowTheClockAndTheHemisphere) {
  SetPlace(-33.9, -151.2);  // southern, east of Greenwich
  Open();
  Tfr_PolarScope* fr = form_->fr_PolarScope;
  EXPECT_TRUE(fr->TimerPScope.Enabled());
  EXPECT_TRUE(fr->btSouth->isChecked()) << "the stored hemisphere";
  EXPECT_TRUE(fr->LbLat->text().endsWith("E")) << fr->LbLat->text().toStdString();
  EXPECT_EQ(fr->lbPClock->text().toStdString(), HV::FormatHoursClock(HV::GetPolarisHourAngle()));
  // The rows follow the stored hemisphere from the next tick.
  Advance(1000);
  EXPECT_TRUE(fr->LayPosOctans->isVisibleTo(fr));
  EXPECT_FALSE(fr->LayPosPolaris->isVisibleTo(fr));
  fr->btNorth->click();
  EXPECT_TRUE(fr->LayPosPolaris->isVisibleTo(fr)) << "a hemisphere press switches at once";
  EXPECT_FALSE(fr->LayPosOctans->isVisibleTo(fr));
  SetPlace(40.0, 75.0);
  Advance(1000);
  EXPECT_TRUE(fr->LbLat->text().endsWith("W"));
  // Covering or closing the form stops the clock.
  form_->Close();
  EXPECT_FALSE(fr->TimerPScope.Enabled());
}

TEST_F(PolarScope, ReticleMarksWherePolarisAndTheOctansStarsStand) {
  SetPlace(45.0, 0.0);
  Open();
  Tfr_PolarScope* fr = form_->fr_PolarScope;
  const QSize box(320, 221);
  const double cx = 160, cy = 110.5;
  fr->btNorth->click();
  {
    const QImage img = Draw(box);
    const double u = 110.5 / 484;
    const HV::ReticlePoint p = HV::ReticlePlace(cx, cy, 328 * u, HV::GetPolarisHourAngle());
    EXPECT_EQ(img.pixelColor(std::lround(p.x), std::lround(p.y)), fr->PaintBox->polarisColor) << "Polaris's disc";
    // The diametrically opposite point of the 328u circle is reticle red.
    const HV::ReticlePoint q = HV::ReticlePlace(cx, cy, 328 * u, HV::GetPolarisHourAngle() + std::numbers::pi);
    EXPECT_GT(img.pixelColor(std::lround(q.x), std::lround(q.y)).red(), 150);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black)) << "nothing outside the reticle";
  }
  fr->btSouth->click();
  {
    // Large enough for the star discs (10 to 19 units) to show their fill inside the outline.
    const QImage img = Draw(QSize(1600, 1600));
    const double u = 800.0 / 1600, cx = 800, cy = 800;
    const auto marks = HV::OctansMarks(HV::NowTicks(), HV::GetLocalSiderealTime());
    for (size_t i = 0; i < marks.size(); ++i) {
      const HV::ReticlePoint p = HV::ReticlePlace(cx, cy, marks[i].radiusUnits * u, marks[i].angle);
      EXPECT_EQ(img.pixelColor(std::lround(p.x), std::lround(p.y)), fr->PaintBox->starColor) << "star " << i + 1;
    }
  }
}

TEST_F(PolarScope, ColoursComeFromTheDayAndNightSheets) {
  SetPlace(45.0, 0.0);
  Open();
  TPaintBox* box = form_->fr_PolarScope->PaintBox;
  CNightManager::Instance()->Apply(false);
  EXPECT_EQ(box->reticleColor, QColor::fromRgba(0xFFFF1010));
  EXPECT_EQ(box->polarisColor, QColor::fromRgba(0xFF606060));
  EXPECT_EQ(box->starColor, QColor::fromRgba(0xFFF4F4F4));
  const QColor dayLabel = form_->fr_PolarScope->LbLat->palette().color(QPalette::WindowText);
  EXPECT_EQ(dayLabel, QColor::fromRgba(0xFFFF1010)) << "the rows' texts in the reticle's red";
  CNightManager::Instance()->Apply(true);
  // By night everything is a dim red: no bright white star, no grey disc.
  for (const QColor& c : {box->reticleColor, box->polarisColor, box->starColor}) {
    EXPECT_GT(c.red(), 2 * c.green()) << c.name().toStdString();
    EXPECT_GT(c.red(), 2 * c.blue()) << c.name().toStdString();
  }
  EXPECT_LT(box->reticleColor.red(), 0xFF) << "dimmer than by day";
  CNightManager::Instance()->Apply(false);
  EXPECT_EQ(box->starColor, QColor::fromRgba(0xFFF4F4F4)) << "back by day";
}

TEST_F(PolarScope, LightPressWhileDisconnectedGoesThroughThePopup) {
  SetPlace(45.0, 0.0);
  Open();
  ASSERT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_TRUE(form_->LayLightInner->isEnabled()) << "usable without a device";
  form_->btLightOn->click();
  EXPECT_EQ(popups_, 1);
  EXPECT_TRUE(form_->LightRequested());
  EXPECT_TRUE(form_->LayLightInner->isEnabled());
  form_->btLightOff->click();
  EXPECT_FALSE(form_->LightRequested());
}

TEST_F(PolarScope, LightButtonsSwitchTheTrackersLight) {
  tracker_sim::Config c;
  c.manualClock = true;
  tracker_sim::Simulator sim(c);
  sim.start();
  ConnectOverUdp(sim);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  SetPlace(45.0, 0.0);
  Open();
  EXPECT_TRUE(form_->LayLightInner->isEnabled());
  form_->btLightOn->click();
  EXPECT_TRUE(sim.finderLight());
  form_->btLightOff->click();
  EXPECT_FALSE(sim.finderLight());
  EXPECT_EQ(popups_, 0) << "connected: no popup";
  form_->Close();
  CLVMConnector::Instance()->Disconnect();
  sim.stop();
}

TEST_F(PolarScope, TrackerWithoutTheLightGreysTheRowAndGetsNothing) {
  tracker_sim::Config c;
  c.manualClock = true;
  c.profile = tracker_sim::Profile::V3_9;  // motor board 0x0A: no finder light
  tracker_sim::Simulator sim(c);
  sim.start();
  const auto connect = [&sim] {
    ConnectOverUdp(sim);
    return CLVMConnector::Instance()->GetDevice() != nullptr ? 0 : 1;
  };
  // The light's registers (96 on, 100 off) selected by a 'C' command, address low byte first.
  const auto lightSelected = [&sim] {
    for (const auto& e : sim.log()) {
      const std::string f(e.bytes.begin(), e.bytes.end());
      if (e.dir == tracker_sim::LogDir::Received && (f == ":C16000\r" || f == ":C16400\r")) return true;
    }
    return false;
  };
  ToolsHooks().showConnectPopup = [&](std::function<void(int)> done) {
    ++popups_;
    const int r = connect();
    if (done) done(r);
  };
  SetPlace(45.0, 0.0);
  Open();
  EXPECT_TRUE(form_->LayLightInner->isEnabled()) << "no device yet: the row stays usable";
  form_->btLightOn->click();  // connects through the popup, to a tracker without the light
  EXPECT_EQ(popups_, 1);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_FALSE(form_->LayLightInner->isEnabled()) << "greyed once the tracker is known";
  EXPECT_FALSE(lightSelected()) << "nothing sent to the light";
  EXPECT_FALSE(sim.finderLight());
  // Shown again while connected to it: greyed at once.
  form_->Close();
  Open();
  EXPECT_FALSE(form_->LayLightInner->isEnabled());
  form_->Close();
  CLVMConnector::Instance()->Disconnect();
  sim.stop();
}

}  // namespace
}  // namespace app_test
