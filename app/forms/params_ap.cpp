#include "app/forms/params_ap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

#include "app/form_style.h"
#include "app/forms/profile_list.h"
#include "app/forms/solver_binding.h"
#include "app/forms/status_footer.h"
#include "app/forms_man.h"
#include "app/layout_util.h"
#include "core/clock.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/formatters.h"
#include "platform/std/time_source.h"
#include "services/astro_format.h"
#include "services/lang_manager.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"
#include "ui_params_ap.h"

namespace {

double RadToDeg(double radians) { return radians * HV::kDegPerRad; }
double DegToRad(double degrees) { return degrees / HV::kDegPerRad; }

// Speeds are shown and stored in degrees per second.
double SiderealDps() { return RadToDeg(HV::kSiderealRate); }

// End times further away than this are not shown (the calendar has no room for them).
constexpr int kLastShownYear = 9999;

}  // namespace

QString FormatRateItem(const OptionalRate& rate) {
  if (!rate.HasValue()) return QCoreApplication::translate("Tf_ParamsAP", "Custom");
  return QString::fromStdString(HV::FormatTrackingRate(rate.Value()));
}

double PresetSpeedDps(const OptionalRate& rate) {
  if (!rate.HasValue()) return 0;
  return RadToDeg(TrackingRateRadPerSec(rate.Value()));
}

Tf_ParamsAP* Tf_ParamsAP::Instance() {
  static Tf_ParamsAP* form = new Tf_ParamsAP;
  return form;
}

Tf_ParamsAP::Tf_ParamsAP(QWidget* parent) : Tf_ParamsProfiled(parent), ui_(std::make_unique<Ui::Tf_ParamsAP>()) {
  ui_->setupUi(this);
  SetCaption(tr("Astrophotography"));
  FollowDayNightSheet(this, "params");
  errorBar_ = std::make_unique<CErrorBar>(ui_->layError, ui_->lbError);
  rates_.Bind(ui_->cbObject, FormatRateItem);
  for (const OptionalRate& rate : {OptionalRate(HV::TrackingRate{HV::RATE_SIDEREAL, 1}),
                                   OptionalRate(HV::TrackingRate{HV::RATE_SOLAR, 1}),
                                   OptionalRate(HV::TrackingRate{HV::RATE_LUNAR, 1}),
                                   OptionalRate(HV::TrackingRate{HV::RATE_SIDEREAL, 0.5}),
                                   OptionalRate(HV::TrackingRate{HV::RATE_SIDEREAL, 2}), OptionalRate()})
    rates_.Add(rate, FormatRateItem(rate));
  // Never without a rate, even before the first Open loads the last-used values.
  rates_.SelectValue(OptionalRate(HV::TrackingRate{HV::RATE_SIDEREAL, 1}));
  InitProfiled(ui_->btBack, ui_->btAction, ui_->ProfileList, ui_->fr_StatusFooter);
  keyboard_.Attach(this, ui_->vsb);
  for (QDoubleSpinBox* box : {ui_->sbExposure, ui_->sbInterExpInterval, ui_->sbPictures, ui_->EdDps, ui_->SbDithering}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, box] { InputChanged(box); });
    SelectAllOnEnter(box);
  }
  connect(ui_->cbObject, &QComboBox::currentIndexChanged, this, [this] { InputChanged(ui_->cbObject); });
  connect(ui_->cbPictures, &QCheckBox::toggled, this, [this] { InputChanged(ui_->cbPictures); });
  connect(ui_->CbDithering, &QCheckBox::toggled, this, [this] { InputChanged(ui_->CbDithering); });
  ui_->LabSessionLength->setVisible(false);
  FitCheckText(ui_->CbDithering);  // beside its number box, long in some languages
}

Tf_ParamsAP::~Tf_ParamsAP() {
  if (connListenerId_ >= 0) CLVMConnector::Instance()->ConnectionChanged.RemoveListener(connListenerId_);
}

QPushButton* Tf_ParamsAP::GetActionButton() const { return ui_->btAction; }
QScrollArea* Tf_ParamsAP::GetScrollBox() const { return ui_->vsb; }

int Tf_ParamsAP::CustomIndex() const { return rates_.IndexOf(OptionalRate()); }

void Tf_ParamsAP::Open() {
  LoadProfile(Tfr_ProfileList::kUnnamed);
  profileName_.clear();
  CFormsMan::Instance()->Show(this);
}

void Tf_ParamsAP::FormShow() {
  Tf_ParamsProfiled::FormShow();
  PrepareShow();
  // The dithering row follows the connected device's firmware.
  if (connListenerId_ < 0)
    connListenerId_ = CLVMConnector::Instance()->ConnectionChanged.AddListener(
        [this](bool) { plat::qt::GuardedCall([this] { BuildParams(nullptr); }); });
}

void Tf_ParamsAP::FormClose() {
  if (connListenerId_ >= 0) CLVMConnector::Instance()->ConnectionChanged.RemoveListener(connListenerId_);
  connListenerId_ = -1;
  Tf_ParamsProfiled::FormClose();
}

TaskParams Tf_ParamsAP::BuildParams(QString* error) {
  const bool limited = ui_->cbPictures->isChecked();
  const OptionalRate rate = rates_.GetSelectedValue();
  const bool custom = !rate.HasValue();
  QString err;
  const bool ditheringAvailable = DitheringAvailable();

  TaskParams t;
  t.wifiOffOnRun = ui_->swWifiOffOnStart->isChecked();
  t.mode = TaskMode::Astrophotography;
  t.clockwise = HV::CLocManager::Instance()->IsNorthernHemisphere();
  t.framePeriod = ui_->sbExposure->value() + ui_->sbInterExpInterval->value();
  t.photoCount = limited ? static_cast<int32_t>(std::trunc(ui_->sbPictures->value())) : 0;
  if (custom) {
    t.speed = ui_->EdDps->value();
    if (t.speed > RadToDeg(GetMaxSpeed())) err = tr("Invalid Speed");
  } else {
    t.speed = PresetSpeedDps(rate);
  }
  t.exposure = ui_->sbExposure->value();
  t.value64 = 0;
  t.swing = false;
  t.swingRange = 0;
  t.dithering = ui_->CbDithering->isChecked() && ditheringAvailable;
  t.ditherRange = ui_->SbDithering->value() / 60.0;
  // Dithering moves over its range at the task's speed: at no speed it would never end.
  if (err.isEmpty() && t.dithering && !(t.speed > 0)) err = tr("Invalid Speed");
  t.effectivePeriod = EffectiveFramePeriod(t);
  if (!std::isfinite(t.effectivePeriod)) t.effectivePeriod = t.framePeriod;
  if (err.isEmpty()) t.frameAngle = t.effectivePeriod * t.speed;

  // Required time, and the end time counted from now or from the running task's start.
  const double total = t.effectivePeriod * t.photoCount;
  const QString hours = QString::fromStdString(plat::qt::FormatFloat("0.0", total / 3600.0));
  const QString first = tr("%s hour(s)").replace("%s", limited ? hours : QString(QChar(0x221E)));
  QString text = first;
  if (limited) {
    const int64_t now = plat::WallMs();
    int64_t start = now;
    // A status read may report the task before its record is read: count from now until then.
    const HV::Nullable<TaskParams> running = CLVMConnector::Instance()->GetTaskParams();
    if (IsRunningThisMode() && running.HasValue()) {
      const uint32_t started = running.Value().startTimeMs;
      const auto sinceStart = static_cast<int32_t>(started - static_cast<uint32_t>(HV::GetTickMs()));
      start = now + static_cast<int64_t>(sinceStart / 1000) * 1000;
    }
    const double totalSeconds = std::trunc(total);
    // Beyond some 300 000 years the milliseconds would not fit; far sooner the calendar ends.
    if (totalSeconds < 1e13) {
      const int64_t end = start + static_cast<int64_t>(totalSeconds) * 1000;
      const plat::qt::DateTime s = plat::qt::LocalDateTime(start);
      const plat::qt::DateTime e = plat::qt::LocalDateTime(end);
      if (e.year <= kLastShownYear) {
        const bool sameDay = s.year == e.year && s.month == e.month && s.day == e.day;
        text += " | " + QString::fromStdString(plat::qt::FormatDateTime(sameDay ? "hh:nn AM/PM" : "ddd hh:nn AM/PM", e));
      }
    }
  }
  ui_->lbSessionLength->setText(text);

  ui_->sbPictures->setVisible(limited);
  ShowBelow(ui_->TbDps, ui_->TbRate, custom, false);
  ui_->SbDithering->setVisible(ui_->CbDithering->isChecked());
  ui_->TbDithering->setEnabled(ditheringAvailable);
  SetActionEnabled(err.isEmpty());
  ShowError(err);
  if (error != nullptr) *error = err;
  return t;
}

void Tf_ParamsAP::ShowError(const QString& text) { errorBar_->Show(text); }

void Tf_ParamsAP::ApplyParams(const TaskParams& task) {
  SetBoxByCode(ui_->sbExposure, task.exposure);
  SetCheckedByCode(ui_->cbPictures, task.photoCount != 0);
  SetBoxByCode(ui_->sbPictures, task.photoCount);
  {
    CodeChange change(ui_->cbObject);
    ui_->cbObject->setCurrentIndex(IndexOfRate(task.speed));
  }
  SetBoxByCode(ui_->EdDps, task.speed);
  SetBoxByCode(ui_->sbInterExpInterval, task.framePeriod - task.exposure);
  SetCheckedByCode(ui_->CbDithering, task.dithering);
  if (task.dithering) SetBoxByCode(ui_->SbDithering, task.ditherRange * 60);
  BuildParams(nullptr);
}

void Tf_ParamsAP::SetControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->sbExposure, ui_->cbPictures, ui_->sbPictures, ui_->cbObject,
                                                    ui_->EdDps, ui_->sbInterExpInterval, ui_->CbDithering,
                                                    ui_->SbDithering, ui_->swWifiOffOnStart, ui_->ProfileList})
    w->setEnabled(enabled);
}

int Tf_ParamsAP::IndexOfRate(double speedDps) const {
  OptionalRate value;
  HV::TrackingRate classified;
  if (HV::ClassifyRate(DegToRad(speedDps), classified)) value = classified;
  const int index = rates_.IndexOf(value);
  return index >= 0 ? index : CustomIndex();
}

void Tf_ParamsAP::LoadProfile(const QString& name) {
  CKVStore store(true);
  SetCheckedByCode(ui_->swWifiOffOnStart, store.GetBool("wifiOffOnStart", false));
  const KVItemRef item = FindOrAddProfile(store, name);
  profileName_ = ProfileGetString(store, item, "name", "");
  SetBoxByCode(ui_->sbExposure, ProfileGetDouble(store, item, "exp", 120.0));
  SetCheckedByCode(ui_->cbPictures, !ProfileGetBool(store, item, "infpics", false));
  SetBoxByCode(ui_->sbPictures, ProfileGetInt(store, item, "pics", 5));
  const int rateIndex = ProfileGetBool(store, item, "track_dps", false)
                            ? CustomIndex()
                            : IndexOfRate(ProfileGetDouble(store, item, "track", SiderealDps()));
  {
    CodeChange change(ui_->cbObject);
    ui_->cbObject->setCurrentIndex(rateIndex);
  }
  SetBoxByCode(ui_->EdDps, ProfileGetDouble(store, item, "dps", 0.06667));
  SetBoxByCode(ui_->sbInterExpInterval, ProfileGetInt(store, item, "ixi", 0));
  const bool dithering = DitheringAvailable() && ProfileGetBool(store, item, "dithering", false);
  SetCheckedByCode(ui_->CbDithering, dithering);
  SetBoxByCode(ui_->SbDithering, ProfileGetDouble(store, item, "dithering_amin", 0.0));
  BuildParams(nullptr);
  const QString lang = QString::fromStdString(CLangManager::Instance().GetLangCode());
  ui_->LabSessionLength->setVisible(lang == "ja" || lang == "zh");
}

void Tf_ParamsAP::SaveProfile(const QString& name) {
  profileName_ = name;
  CKVStore store(false);
  store.SetBool("wifiOffOnStart", ui_->swWifiOffOnStart->isChecked());
  const KVItemRef item = FindOrAddProfile(store, name);
  const OptionalRate rate = rates_.GetSelectedValue();
  ProfileSetString(store, item, "name", name);
  ProfileSetDouble(store, item, "exp", ui_->sbExposure->value());
  ProfileSetBool(store, item, "infpics", !ui_->cbPictures->isChecked());
  ProfileSetInt(store, item, "pics", static_cast<int>(std::trunc(ui_->sbPictures->value())));
  ProfileSetBool(store, item, "track_dps", !rate.HasValue());
  if (rate.HasValue()) ProfileSetDouble(store, item, "track", PresetSpeedDps(rate));
  ProfileSetDouble(store, item, "dps", ui_->EdDps->value());
  ProfileSetInt(store, item, "ixi", static_cast<int>(std::trunc(ui_->sbInterExpInterval->value())));
  ProfileSetBool(store, item, "dithering", ui_->CbDithering->isChecked());
  ProfileSetDouble(store, item, "dithering_amin", ui_->SbDithering->value());
  store.Save();
}

void Tf_ParamsAP::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("Astrophotography"));
  ShowActionText();
  const QString lang = QString::fromStdString(CLangManager::Instance().GetLangCode());
  ui_->LabSessionLength->setVisible(lang == "ja" || lang == "zh");
  BuildParams(nullptr);
}
