#include "app/forms/polar_scope.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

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

namespace {

// The reticle's own colours, the same by day and by night: a red that keeps eyes used to the dark.
const QColor kReticleRed = QColor::fromRgba(0xFFFF1010);
const QColor kPolarisGrey = QColor::fromRgba(0xFF606060);
const QColor kStarWhite = QColor::fromRgba(0xFFF4F4F4);
constexpr double kTwoPi = 2 * std::numbers::pi;

// The paint box: hands its painting to the frame.
class PaintBoxWidget : public QWidget {
 public:
  explicit PaintBoxWidget(Tfr_PolarScope* frame) : QWidget(frame), frame_(frame) {
    setObjectName("PaintBox");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setClipRect(rect());
    plat::qt::GuardedCall([&] { frame_->PaintReticle(painter, size()); });
  }

 private:
  Tfr_PolarScope* frame_;
};

QWidget* Row(QWidget* parent, const char* name, QLabel*& caption, const char* captionName,
             QLabel** value, const char* valueName) {
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  row->setFixedHeight(32);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(10, 0, 10, 0);
  caption = new QLabel(row);
  caption->setObjectName(captionName);
  QFont f = caption->font();
  f.setPixelSize(16);
  caption->setFont(f);
  h->addWidget(caption);
  h->addStretch(1);
  if (value != nullptr) {
    *value = new QLabel(row);
    (*value)->setObjectName(valueName);
    f.setPixelSize(19);
    (*value)->setFont(f);
    h->addWidget(*value);
  }
  QPalette pal = row->palette();
  pal.setColor(QPalette::WindowText, kReticleRed);
  for (QLabel* l : row->findChildren<QLabel*>()) l->setPalette(pal);
  return row;
}

QPointF At(double cx, double cy, double r, double a) {
  const HV::ReticlePoint p = HV::ReticlePlace(cx, cy, r, a);
  return {p.x, p.y};
}

QPushButton* BigButton(QWidget* parent, const char* name, int height) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setMinimumHeight(height);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// ------------------------------------------------------------------------------ the frame

Tfr_PolarScope::Tfr_PolarScope(QWidget* parent) : QWidget(parent) {
  setObjectName("fr_PolarScope");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(42);
  auto* hb = new QHBoxLayout(bar);
  hb->setContentsMargins(4, 2, 4, 2);
  btNorth = BigButton(bar, "btNorth", 38);
  btSouth = BigButton(bar, "btSouth", 38);
  for (QPushButton* b : {btNorth, btSouth}) {
    b->setCheckable(true);
    hb->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { Tick(); }); });
  }
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(btNorth);
  group->addButton(btSouth);
  btNorth->setChecked(true);
  v->addWidget(bar);
  LayLong = Row(this, "LayLong", LabelLat, "LabelLat", &LbLat, "LbLat");
  LayTime = Row(this, "LayTime", LabelTime, "LabelTime", &LbTime, "LbTime");
  LayPosPolaris = Row(this, "LayPosPolaris", LbPPos, "LbPPos", &lbPClock, "lbPClock");
  LayPosOctans = Row(this, "LayPosOctans", LbOctPos, "LbOctPos", nullptr, nullptr);
  for (QWidget* row : {LayLong, LayTime, LayPosPolaris, LayPosOctans}) v->addWidget(row);
  LayPosOctans->hide();
  PaintBox = new PaintBoxWidget(this);
  v->addWidget(PaintBox, 1);
  TimerPScope.SetInterval(1000);
  TimerPScope.OnTimer = [this] { Tick(); };
  Retranslate();
}

Tfr_PolarScope::~Tfr_PolarScope() = default;

void Tfr_PolarScope::Retranslate() {
  btNorth->setText(tr("Northern Hemisphere"));
  btSouth->setText(tr("Southern Hemisphere"));
  LabelLat->setText(tr("Local longitude"));
  LabelTime->setText(tr("Local time"));
  LbPPos->setText(tr("Polaris Position"));
  LbOctPos->setText(tr("Octans Position"));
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
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(1.0);
  QPen pen(kReticleRed);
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
        painter.setPen(kReticleRed);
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
    painter.setBrush(kPolarisGrey);
    const QPointF p = At(cx, cy, 328 * u, HV::GetPolarisHourAngle());
    painter.drawEllipse(p, 12 * u, 12 * u);
    return;
  }
  for (double r : {328.0, 1500.0}) circle(r * u);
  const double lst = HV::GetLocalSiderealTime();
  const auto marks = HV::OctansMarks(HV::NowTicks(), lst);
  QPointF points[4];
  for (size_t i = 0; i < marks.size(); ++i) points[i] = At(cx, cy, marks[i].radiusUnits * u, marks[i].angle);
  for (int i = 0; i < 3; ++i) painter.drawLine(points[i], points[i + 1]);
  for (size_t i = 0; i < marks.size(); ++i) {
    const double r = HV::kOctansStars[i].discUnits * u;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kStarWhite);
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

Tf_PolarScope::Tf_PolarScope(QWidget* parent) : FormBase(parent) {
  setObjectName("Tf_PolarScope");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* tb = new QWidget(this);
  tb->setObjectName("Tb");
  tb->setFixedHeight(48);
  auto* h = new QHBoxLayout(tb);
  h->setContentsMargins(4, 2, 4, 2);
  btBack = BigButton(tb, "btBack", 44);
  title_ = new QLabel(tb);
  title_->setObjectName("LbTitle");
  title_->setAlignment(Qt::AlignCenter);
  btnLocation = BigButton(tb, "btnLocation", 44);
  btnLocation->setMinimumWidth(73);
  h->addWidget(btBack);
  h->addWidget(title_, 1);
  h->addWidget(btnLocation);
  SetAlignLeft(btBack);
  v->addWidget(tb);
  fr_PolarScope = new Tfr_PolarScope(this);
  v->addWidget(fr_PolarScope, 1);
  LayLightInner = new QWidget(this);
  LayLightInner->setObjectName("LayLightInner");
  LayLightInner->setFixedHeight(48);
  auto* lh = new QHBoxLayout(LayLightInner);
  lh->setContentsMargins(4, 2, 4, 2);
  btLightOn = BigButton(LayLightInner, "btLightOn", 44);
  btLightOff = BigButton(LayLightInner, "btLightOff", 44);
  lh->addWidget(btLightOn);
  lh->addWidget(btLightOff);
  v->addWidget(LayLightInner);
  fr_StatusFooter = new QFrame(this);
  fr_StatusFooter->setObjectName("fr_StatusFooter");
  fr_StatusFooter->setMinimumHeight(64);
  fr_StatusFooter->setFrameShape(QFrame::NoFrame);
  v->addWidget(fr_StatusFooter);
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
  SetCaption(tr("Polar Clock Utility"));
  title_->setText(tr("Polar Clock Utility"));
  btBack->setText(tr("Back"));
  btnLocation->setText(tr("Location"));
  btLightOn->setText(tr("Light On"));
  btLightOff->setText(tr("Light Off"));
  fr_PolarScope->Retranslate();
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
