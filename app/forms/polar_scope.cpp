#include "app/forms/polar_scope.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>
#include <numbers>

#include "app/form_style.h"
#include "app/forms/toaster.h"
#include "app/forms_man.h"
#include "app/layout_util.h"
#include "app/message_dlg.h"
#include "app/tool_hooks.h"
#include "core/astro_math.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/formatters.h"
#include "platform/qt/keys.h"
#include "platform/std/time_source.h"
#include "services/astro_format.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"
#include "services/polar_clock.h"
#include "ui_polar_scope.h"
#include "ui_polar_scope_frame.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

QPointF At(double cx, double cy, double r, double a) {
  const HV::ReticlePoint p = HV::ReticlePlace(cx, cy, r, a);
  return {p.x, p.y};
}

}  // namespace

// --------------------------------------------------------------------------- the paint box

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  if (OnPaint) plat::qt::GuardedCall([&] { OnPaint(painter, size()); });
}

// ------------------------------------------------------------------------------ the frame

Tfr_PolarScope::Tfr_PolarScope(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::Tfr_PolarScope>()) {
  ui_->setupUi(this);
  btNorth = ui_->btNorth;
  btSouth = ui_->btSouth;
  PaintBox = ui_->PaintBox;
  LayLong = ui_->LayLong;
  LayTime = ui_->LayTime;
  LayPosPolaris = ui_->LayPosPolaris;
  LayPosOctans = ui_->LayPosOctans;
  LabelLat = ui_->LabelLat;
  LbLat = ui_->LbLat;
  LabelTime = ui_->LabelTime;
  LbTime = ui_->LbTime;
  LbPPos = ui_->LbPPos;
  lbPClock = ui_->lbPClock;
  LbOctPos = ui_->LbOctPos;
  LayPosOctans->hide();
  for (QPushButton* b : {btNorth, btSouth})
    connect(b, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { Tick(); }); });
  PaintBox->OnPaint = [this](QPainter& painter, const QSize& size) { PaintReticle(painter, size); };
  TimerPScope.SetInterval(1000);
  TimerPScope.OnTimer = [this] { Tick(); };
}

Tfr_PolarScope::~Tfr_PolarScope() = default;

void Tfr_PolarScope::Retranslate() { ui_->retranslateUi(this); }

void Tfr_PolarScope::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QWidget::changeEvent(event);
}

void Tfr_PolarScope::Start() {
  HV::CLocManager* loc = HV::CLocManager::Instance();
  if (loc->IsLocationSet()) {
    TimerPScope.SetEnabled(true);
    Tick();
    const bool north = loc->IsNorthernHemisphere();
    btNorth->setChecked(north);
    btSouth->setChecked(!north);
    PaintBox->update();
  } else {
    MessageDlgX_Proceed(tr("Polar Clock Utility"), tr("Please check location settings."), tr("OK"), QString(),
                        [this](int result) { OnLocationDialogClosed(result); });
  }
}

void Tfr_PolarScope::Stop() { TimerPScope.SetEnabled(false); }

void Tfr_PolarScope::OnLocationDialogClosed(int) {
  if (ToolsHooks().showLocation) ToolsHooks().showLocation();
}

void Tfr_PolarScope::Tick() {
  PaintBox->update();
  const bool north = btNorth->isChecked();
  LayPosOctans->setVisible(!north);
  LayPosPolaris->setVisible(north);
  lbPClock->setText(QString::fromStdString(HV::FormatHoursClock(HV::GetPolarisHourAngle())));
  LbLat->setText(QString::fromStdString(HV::FormatLongitude(HV::CLocManager::Instance()->GetLongitude())));
  const plat::qt::DateTime now = plat::qt::LocalDateTime(plat::WallMs());
  LbTime->setText(QString::fromStdString(HV::FormatClockTime(false, now.hour + now.minute / 60.0)));
}

void Tfr_PolarScope::PaintReticle(QPainter& painter, const QSize& size) const {
  const double cx = static_cast<float>(size.width()) * 0.5f;
  const double cy = static_cast<float>(size.height()) * 0.5f;
  const bool north = btNorth->isChecked();
  const double u = HV::ReticleUnit(size.width(), size.height(), north);
  const QColor reticle = PaintBox->Use(PaintBox->reticleColor);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(1.0);
  QPen pen(reticle);
  pen.setStyle(Qt::SolidLine);
  pen.setWidthF(HV::ReticleStroke(u));
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QFont font = painter.font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(45 * u))));
  painter.setFont(font);
  const QPointF centre(cx, cy);
  auto circle = [&](double r) { painter.drawEllipse(centre, r, r); };
  auto line = [&](double r1, double a1, double r2, double a2) {
    painter.drawLine(At(cx, cy, r1, a1), At(cx, cy, r2, a2));
  };
  if (north) {
    for (double r : {345.0, 328.0, 311.0}) circle(r * u);
    for (int i = 0; i < 72; ++i) {
      const double a = i * kTwoPi / 72;
      if (i % 18 == 0) {
        line(0, a, 405 * u, a);
        const QString label = QString::number(i / 6);
        const QFontMetricsF fm(painter.font());
        const QSizeF ts(fm.horizontalAdvance(label), fm.height());
        const QPointF c = At(cx, cy, 420 * u, a);
        painter.setPen(reticle);
        painter.drawText(QRectF(c.x() - ts.width() / 2, c.y() - ts.height() / 2, ts.width(), ts.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, label);
        painter.setPen(pen);
        for (double r : {337.0, 320.0, 303.0}) {
          const QRectF box(cx - r * u, cy - r * u, 2 * r * u, 2 * r * u);
          // Clockwise from the right, as the angles count on the screen.
          painter.drawArc(box, -(5 * i - 3) * 16, -6 * 16);
        }
      } else if (i % 6 == 0) {
        line(255 * u, a, 311 * u, a);
        line(401 * u, a, 345 * u, a);
      } else {
        line(294 * u, a, 311 * u, a);
        line(362 * u, a, 345 * u, a);
      }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(PaintBox->Use(PaintBox->polarisColor));
    const QPointF p = At(cx, cy, 328 * u, HV::GetPolarisHourAngle());
    const double r = HV::MarkRadius(HV::kPolarisDiscUnits, u, HV::kPolarisDiscUnits);
    painter.drawEllipse(p, r, r);
    return;
  }
  for (double r : {328.0, 1500.0}) circle(r * u);
  const double lst = HV::GetLocalSiderealTime();
  const auto marks = HV::OctansMarks(HV::NowTicks(), lst);
  QPointF points[4];
  for (size_t i = 0; i < marks.size(); ++i) points[i] = At(cx, cy, marks[i].radiusUnits * u, marks[i].angle);
  for (int i = 0; i < 3; ++i) painter.drawLine(points[i], points[i + 1]);
  for (size_t i = 0; i < marks.size(); ++i) {
    const double r = HV::MarkRadius(HV::kOctansStars[i].discUnits, u, HV::kOctansLargestDiscUnits);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PaintBox->Use(PaintBox->starColor));
    painter.drawEllipse(points[i], r, r);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(points[i], r, r);
  }
}

// ------------------------------------------------------------------------------- the form

Tf_PolarScope* Tf_PolarScope::Instance() {
  static Tf_PolarScope* form = new Tf_PolarScope;
  return form;
}

Tf_PolarScope::Tf_PolarScope(QWidget* parent) : FormBase(parent), ui_(std::make_unique<Ui::Tf_PolarScope>()) {
  ui_->setupUi(this);
  fr_PolarScope = ui_->fr_PolarScope;
  btBack = ui_->btBack;
  btnLocation = ui_->btnLocation;
  btLightOn = ui_->btLightOn;
  btLightOff = ui_->btLightOff;
  LayLightInner = ui_->LayLightInner;
  fr_StatusFooter = ui_->fr_StatusFooter;
  FollowDayNightSheet(this, "tools");
  SetAlignLeft(btBack);
  connect(btBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(btnLocation, &QPushButton::clicked, this, [] {
    if (ToolsHooks().showLocation) ToolsHooks().showLocation();
  });
  for (QPushButton* b : {btLightOn, btLightOff})
    connect(b, &QPushButton::clicked, this, [this, b] { plat::qt::GuardedCall([this, b] { btLightClick(b); }); });
  OnClose = [this](FormBase*) { fr_PolarScope->Stop(); };
  Retranslate();
}

Tf_PolarScope::~Tf_PolarScope() = default;

void Tf_PolarScope::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("Polar Clock Utility"));
}

void Tf_PolarScope::FormShow() {
  if (ToolsHooks().refreshFooter) ToolsHooks().refreshFooter(fr_StatusFooter);
  fr_PolarScope->Start();
  UpdateLightRow();
}

void Tf_PolarScope::FormKeyUp(int key) {
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_PolarScope::UpdateLightRow() {
  CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
  LayLightInner->setEnabled(device == nullptr || device->HasFinderLed());
}

void Tf_PolarScope::btLightClick(QPushButton* sender) {
  lightRequested_ = sender == btLightOn;
  if (CLVMConnector::Instance()->GetDevice() != nullptr) {
    ApplyLight(0);
  } else {
    OpenConnectPopup([this](int result) { plat::qt::GuardedCall([this, result] { ApplyLight(result); }); });
  }
}

void Tf_PolarScope::ApplyLight(int result) {
  UpdateLightRow();
  CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
  if (result != 0 || device == nullptr || !device->HasFinderLed()) return;
  if (device->SetFinderLed(lightRequested_) != 0) {
    CLVMConnector::Instance()->Disconnect();
    ShowToast(tr("Communication error"));
  }
}
