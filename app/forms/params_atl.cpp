#include "app/forms/params_atl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "app/form_style.h"
#include "app/forms/profile_list.h"
#include "app/forms/status_footer.h"
#include "app/forms_man.h"
#include "services/astro_format.h"
#include "services/kvstore.h"
#include "services/loc_manager.h"
#include "ui_params_atl.h"

using namespace timelapse;

namespace {

const HV::TrackingRate kSidereal{HV::RATE_SIDEREAL, 1};

QString RateText(const HV::TrackingRate& rate) { return QString::fromStdString(HV::FormatTrackingRate(rate)); }

}  // namespace

Tf_ParamsATL* Tf_ParamsATL::Instance() {
  static Tf_ParamsATL* form = new Tf_ParamsATL;
  return form;
}

Tf_ParamsATL::Tf_ParamsATL(QWidget* parent)
    : Tf_ParamsTimelapse(parent), ui_(std::make_unique<Ui::Tf_ParamsATL>()) {
  ui_->setupUi(this);
  errorBar_ = std::make_unique<CErrorBar>(ui_->layError, ui_->lbError);
  SetCaption(tr("Astro Time-lapse"));
  FollowDayNightSheet(this, "params");
  rates_.Bind(ui_->cbObject, RateText);
  for (const HV::TrackingRate& rate : {kSidereal, HV::TrackingRate{HV::RATE_SOLAR, 1}, HV::TrackingRate{HV::RATE_LUNAR, 1},
                                       HV::TrackingRate{HV::RATE_SIDEREAL, 0.5}, HV::TrackingRate{HV::RATE_SIDEREAL, 2}})
    rates_.Add(rate, RateText(rate));
  // Never without a value, even before the first Open loads the last-used values.
  rates_.SelectValue(kSidereal);
  InitProfiled(ui_->btBack, ui_->btAction, ui_->ProfileList, ui_->fr_StatusFooter);
  InitTimelapse(ui_->cbFps, {ui_->cbShootTime, ui_->cbVideoTime, ui_->cbPictures},
                {ui_->sbShootTimeHr, ui_->sbVideoTime, ui_->sbPictures}, {kAtlNames.begin(), kAtlNames.end()},
                {kAtlToSolver.begin(), kAtlToSolver.end()});
  connect(ui_->cbObject, &QComboBox::currentIndexChanged, this, [this] { InputChanged(ui_->cbObject); });
  connect(ui_->sbExposure, &QDoubleSpinBox::valueChanged, this, [this] { InputChanged(ui_->sbExposure); });
  SelectAllOnEnter(ui_->sbExposure);
}

Tf_ParamsATL::~Tf_ParamsATL() = default;

QPushButton* Tf_ParamsATL::GetActionButton() const { return ui_->btAction; }
QScrollArea* Tf_ParamsATL::GetScrollBox() const { return ui_->vsb; }

void Tf_ParamsATL::Open() {
  LoadProfile(Tfr_ProfileList::kUnnamed);
  profileName_.clear();
  PrepareShow();
  CFormsMan::Instance()->Show(this);
}

HV::TrackingRate Tf_ParamsATL::GetSelectedRate() const { return rates_.GetSelectedValue(); }

int Tf_ParamsATL::IndexOfRate(double speedDps) const {
  HV::TrackingRate classified;
  if (!HV::ClassifyRate(speedDps / HV::kDegPerRad, classified)) return -1;
  return rates_.IndexOf(classified);
}

void Tf_ParamsATL::SelectRate(double speedDps) {
  const int index = IndexOfRate(speedDps);
  CodeChange change(ui_->cbObject);
  ui_->cbObject->setCurrentIndex(index >= 0 ? index : rates_.IndexOf(kSidereal));
}

std::array<BoxView, kAtlBoxCount> Tf_ParamsATL::Recalculate() {
  AtlInput in;
  in.fps = fps_.GetSelectedValue();
  in.exposure = ui_->sbExposure->value();
  in.rateRadPerSec = TrackingRateRadPerSec(GetSelectedRate());
  for (size_t i = 0; i < kAtlBoxCount; ++i) in.boxes[i] = bindings_[i].Input();
  in.running = IsRunningThisMode();
  const auto view = SolveAtl(in);
  for (size_t i = 0; i < kAtlBoxCount; ++i)
    bindings_[i].Show(view[i], [i](double v) { return AtlBoxValue(static_cast<int>(i), v); });
  return view;
}

TaskParams Tf_ParamsATL::BuildParams(QString* errorOut) {
  const auto plan = Recalculate();
  AtlFields f;
  f.wifiOffOnRun = ui_->swWifiOffOnStart->isChecked();
  f.northern = HV::CLocManager::Instance()->IsNorthernHemisphere();
  f.rateRadPerSec = TrackingRateRadPerSec(GetSelectedRate());
  f.exposure = ui_->sbExposure->value();
  f.photosTicked = ui_->cbPictures->isChecked();
  f.photosCheckEnabled = ui_->cbPictures->isEnabledTo(this);
  f.photos = ui_->sbPictures->value();
  // The box holds a derived count to its range: the check sees the plan's own, rounded as the
  // box shows it.
  if (plan[kAtlPhotos].known) f.planPhotos = AtlBoxValue(kAtlPhotos, plan[kAtlPhotos].value);
  const AtlRecord built = BuildAtlRecord(f);
  QString error;
  if (built.error == PlanError::TooManyPhotos)
    error = tr("Photo count must be at most %s").replace("%s", QString::number(kMaxPhotos, 'f', 0));
  SetActionEnabled(error.isEmpty());
  errorBar_->Show(error);
  if (errorOut != nullptr) *errorOut = error;
  return built.record;
}

void Tf_ParamsATL::ApplyParams(const TaskParams& task) {
  const int fps = fps_.GetSelectedValue();
  SetBoxByCode(ui_->sbExposure, task.exposure);
  SetBoxByCode(ui_->sbShootTimeHr, task.effectivePeriod * task.photoCount / 3600);
  SetBoxByCode(ui_->sbVideoTime, task.photoCount / fps);
  SetBoxByCode(ui_->sbPictures, task.photoCount);
  SelectRate(task.speed);
  BuildParams(nullptr);
}

void Tf_ParamsATL::SetControlsEnabled(bool enabled) {
  for (const SolverBinding& b : bindings_) {
    b.check->setEnabled(enabled);
    b.box->setEnabled(enabled);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->sbExposure, ui_->cbFps, ui_->cbObject, ui_->swWifiOffOnStart,
                                                    ui_->ProfileList})
    w->setEnabled(enabled);
}

void Tf_ParamsATL::RestoreSelects(const QString& text) {
  std::array<double, kAtlBoxCount> values{};
  for (size_t i = 0; i < kAtlBoxCount; ++i) values[i] = bindings_[i].Input().value;
  const std::vector<bool> ticked = RestoreAtlSelects(text.toStdString(), values);
  for (size_t i = 0; i < kAtlBoxCount; ++i) SetCheckedByCode(bindings_[i].check, ticked[i]);
}

void Tf_ParamsATL::LoadProfile(const QString& name) {
  CKVStore store(true);
  SetCheckedByCode(ui_->swWifiOffOnStart, store.GetBool("wifiOffOnStart", false));
  const KVItemRef item = FindOrAddProfile(store, name);
  profileName_ = ProfileGetString(store, item, "name", "");
  SelectFps(ProfileGetInt(store, item, "Fps", kDefaultFps));
  SetBoxByCode(ui_->sbExposure, ProfileGetDouble(store, item, "exp", 120));
  SetBoxByCode(ui_->sbShootTimeHr, ProfileGetDouble(store, item, "T_Total_H", 1));
  SetBoxByCode(ui_->sbVideoTime, ProfileGetDouble(store, item, "T_Video", 10));
  SetBoxByCode(ui_->sbPictures, ProfileGetInt(store, item, "pics", 150));
  SelectRate(ProfileGetDouble(store, item, "track", HV::kSiderealRate * HV::kDegPerRad));
  RestoreSelects(ProfileGetString(store, item, "selects", ""));
  BuildParams(nullptr);
}

void Tf_ParamsATL::SaveProfile(const QString& name) {
  profileName_ = name;
  CKVStore store(false);
  store.SetBool("wifiOffOnStart", ui_->swWifiOffOnStart->isChecked());
  const KVItemRef item = FindOrAddProfile(store, name);
  ProfileSetString(store, item, "name", name);
  ProfileSetInt(store, item, "Fps", fps_.GetSelectedValue());
  ProfileSetDouble(store, item, "exp", ui_->sbExposure->value());
  ProfileSetDouble(store, item, "T_Total_H", ui_->sbShootTimeHr->value());
  ProfileSetDouble(store, item, "T_Video", ui_->sbVideoTime->value());
  ProfileSetInt(store, item, "pics", TruncPhotos(ui_->sbPictures->value()));
  ProfileSetDouble(store, item, "track", TrackingRateRadPerSec(GetSelectedRate()) * HV::kDegPerRad);
  ProfileSetString(store, item, "selects", BuildSelects());
  store.Save();
}

void Tf_ParamsATL::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("Astro Time-lapse"));
  ShowActionText();
}
