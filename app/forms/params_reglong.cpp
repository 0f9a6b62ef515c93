#include "app/forms/params_reglong.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "app/form_style.h"
#include "app/forms/err_num_box.h"
#include "app/forms/profile_list.h"
#include "app/forms/status_footer.h"
#include "app/forms_man.h"
#include "app/app_core.h"
#include "app/layout_util.h"
#include "core/astro_math.h"
#include "services/kvstore.h"
#include "ui_params_reglong.h"

using namespace timelapse;

namespace {

// A box that takes whole numbers shows the nearest one (halves away from zero).
double ForBox(const QDoubleSpinBox* box, double value) {
  return box->decimals() == 0 ? HV::RoundToInt(value) : value;
}

// The value a box would hold without its range: rounded to its decimals as the box rounds.
double UnboundedInBox(const QDoubleSpinBox* box, double value) {
  return QString::number(value, 'f', box->decimals()).toDouble();
}

}  // namespace

Tf_ParamsRegLong* Tf_ParamsRegLong::Instance() {
  static Tf_ParamsRegLong* form = new Tf_ParamsRegLong;
  return form;
}

Tf_ParamsRegLong::Tf_ParamsRegLong(QWidget* parent)
    : Tf_ParamsTimelapse(parent), ui_(std::make_unique<Ui::Tf_ParamsRegLong>()) {
  ui_->setupUi(this);
  SetCaption(tr("Time-lapse"));
  FollowDayNightSheet(this, "params");
  errorBar_ = std::make_unique<CErrorBar>(ui_->layError, ui_->lbError);
  ui_->sbSpeedDph->numbox()->setMaximum(kMaxSpeedDph);
  // The exposure row keeps the check-box column of the rows below without a check box of its own.
  QSizePolicy keep = ui_->cbExposure_doNothing->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  ui_->cbExposure_doNothing->setSizePolicy(keep);
  ui_->cbExposure_doNothing->setVisible(false);
  ui_->Rect_t_exposure->setVisible(false);
  InitProfiled(ui_->btBack, ui_->btAction, ui_->ProfileList, ui_->fr_StatusFooter);
  keyboard_.Attach(this, ui_->vsb);
  InitTimelapse(ui_->cbFps,
                {ui_->cbShootTime, ui_->cbVideoTime, ui_->cbPictures, ui_->cbInterval, ui_->cbSwingRange, ui_->cbSpeed},
                {ui_->sbShootTimeHr, ui_->sbVideoTime, ui_->sbPictures, ui_->sbInterval, ui_->sbSwingRange,
                 ui_->sbSpeedDph->numbox()},
                {kRegLongNames.begin(), kRegLongNames.end()}, {kRegLongToSolver.begin(), kRegLongToSolver.end()});
  for (QDoubleSpinBox* box : {ui_->sbSwings, ui_->sbExposure}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, box] { InputChanged(box); });
    SelectAllOnEnter(box);
  }
}

Tf_ParamsRegLong::~Tf_ParamsRegLong() = default;

QPushButton* Tf_ParamsRegLong::GetActionButton() const { return ui_->btAction; }
QScrollArea* Tf_ParamsRegLong::GetScrollBox() const { return ui_->vsb; }
Tfr_ErrNumBox* Tf_ParamsRegLong::SpeedBox() const { return ui_->sbSpeedDph; }

void Tf_ParamsRegLong::ShowTitle() {
  const QString title = tr(HV::GetTaskModeName(GetMode()).c_str());
  SetCaption(title);
  ui_->HeaderLabel->setText(title);
}

void Tf_ParamsRegLong::Open() {
  ShowTitle();
  ui_->lbFixedExposure->setVisible(regular);
  ui_->layExposure->setVisible(!regular);
  LoadProfile(Tfr_ProfileList::kUnnamed);
  profileName_.clear();
  PrepareShow();
  CFormsMan::Instance()->Show(this);
}

bool Tf_ParamsRegLong::Recalculate(RegLongView* planOut) {
  RegLongInput in;
  in.fps = fps_.GetSelectedValue();
  for (size_t i = 0; i < kRegBoxCount; ++i) in.boxes[i] = bindings_[i].Input();
  in.swings = ui_->sbSwings->value();
  in.running = IsRunningThisMode();
  const RegLongView view = SolveRegLong(in);
  for (size_t i = 0; i < kRegBoxCount; ++i) {
    const SolverBinding& b = bindings_[i];
    b.Show(view.boxes[i], [&b](double v) { return ForBox(b.box, v / b.toSolver); });
  }
  ShowBelow(ui_->tbSwings, ui_->tbSwingRange, view.swingRowVisible, false);
  ui_->sbSwings->setEnabled(!in.running);
  if (planOut != nullptr) *planOut = view;
  return view.complete;
}

TaskParams Tf_ParamsRegLong::BuildParams(QString* errorOut) {
  RegLongView plan;
  const bool complete = Recalculate(&plan);
  RegLongFields f;
  f.regular = regular;
  f.wifiOffOnRun = ui_->swWifiOffOnStart->isChecked();
  f.clockwise = ui_->swClockwise->isChecked();
  f.period = ui_->sbInterval->value();
  f.photosTicked = ui_->cbPictures->isChecked();
  f.photosCheckEnabled = ui_->cbPictures->isEnabledTo(this);
  f.photos = ui_->sbPictures->value();
  f.exposure = ui_->sbExposure->value();
  f.swingTicked = ui_->cbSwingRange->isChecked();
  f.swings = ui_->sbSwings->value();
  f.swingRange = ui_->sbSwingRange->value();
  f.speedDph = ui_->sbSpeedDph->numbox()->value();
  // A box holds a derived value to its range: the checks see the plan's own.
  auto planned = [&](RegLongBox i, double value) -> std::optional<double> {
    if (!plan.boxes[i].known) return std::nullopt;
    return UnboundedInBox(bindings_[i].box, value / bindings_[i].toSolver);
  };
  f.planPeriod = planned(kRegPeriod, plan.period);
  f.planSpeedDph = planned(kRegSpeed, plan.boxes[kRegSpeed].value);
  const RegLongRecord built = BuildRegLongRecord(f);

  QString error;
  if (built.error == PlanError::FramePeriodTooShort)
    error = tr("Frame period must be at least %s seconds longer than exposure").replace("%s", QString::number(kMinGap));
  else if (built.error == PlanError::SpeedTooFast)
    error = tr("Speed too fast for frame period and exposure");
  SetActionEnabled(complete && error.isEmpty());
  ShowError(complete ? error : QString());
  ui_->Rect_t_exposure->setVisible(built.error == PlanError::FramePeriodTooShort && complete);
  ui_->sbSpeedDph->rectErr()->setVisible(built.error == PlanError::SpeedTooFast && complete);
  if (errorOut != nullptr) *errorOut = error;
  return built.record;
}

void Tf_ParamsRegLong::ShowError(const QString& text) { errorBar_->Show(text); }

void Tf_ParamsRegLong::ApplyParams(const TaskParams& task) {
  const RegLongApplied a = ApplyRegLongTask(task, fps_.GetSelectedValue());
  if (!regular) SetBoxByCode(ui_->sbExposure, task.exposure);
  SetBoxByCode(ui_->sbShootTimeHr, a.hours);
  SetBoxByCode(ui_->sbVideoTime, a.videoSeconds);
  SetBoxByCode(ui_->sbPictures, a.photos);
  SetBoxByCode(ui_->sbInterval, a.period);
  SetBoxByCode(ui_->sbSwingRange, a.swingRange);
  SetBoxByCode(ui_->sbSwings, a.swings);
  SetBoxByCode(ui_->sbSpeedDph->numbox(), a.speedDph);
  SetCheckedByCode(ui_->swClockwise, task.clockwise);
  BuildParams(nullptr);
}

void Tf_ParamsRegLong::SetControlsEnabled(bool enabled) {
  ui_->sbExposure->setEnabled(enabled);
  ui_->cbFps->setEnabled(enabled);
  for (const SolverBinding& b : bindings_) {
    b.check->setEnabled(enabled);
    b.box->setEnabled(enabled);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->sbSwings, ui_->swClockwise, ui_->swWifiOffOnStart,
                                                    ui_->ProfileList})
    w->setEnabled(enabled);
}

void Tf_ParamsRegLong::RestoreSelects(const QString& text) {
  std::array<double, kRegBoxCount> values{};
  for (size_t i = 0; i < kRegBoxCount; ++i) values[i] = bindings_[i].Input().value;
  const std::vector<bool> ticked = RestoreRegLongSelects(text.toStdString(), values, ui_->sbSwings->value());
  for (size_t i = 0; i < kRegBoxCount; ++i) SetCheckedByCode(bindings_[i].check, ticked[i]);
}

void Tf_ParamsRegLong::LoadProfile(const QString& name) {
  CKVStore store(true);
  SetCheckedByCode(ui_->swWifiOffOnStart, store.GetBool("wifiOffOnStart", false));
  const KVItemRef item = FindOrAddProfile(store, name);
  profileName_ = ProfileGetString(store, item, "name", "");
  SelectFps(ProfileGetInt(store, item, "Fps", kDefaultFps));
  if (!regular) SetBoxByCode(ui_->sbExposure, ProfileGetDouble(store, item, "T_Exposure", 119));
  SetBoxByCode(ui_->sbShootTimeHr, ProfileGetDouble(store, item, "T_Total_H", 1));
  SetBoxByCode(ui_->sbVideoTime, ProfileGetDouble(store, item, "T_Video", 10));
  SetBoxByCode(ui_->sbPictures, ProfileGetInt(store, item, "N_Cycles", 150));
  SetBoxByCode(ui_->sbInterval, ProfileGetDouble(store, item, "T_Cycle", regular ? 4 : 120));
  SetBoxByCode(ui_->sbSwingRange, ProfileGetDouble(store, item, "A_Range", 30));
  SetBoxByCode(ui_->sbSwings, ProfileGetInt(store, item, "N_Swings", 1));
  SetBoxByCode(ui_->sbSpeedDph->numbox(), ProfileGetDouble(store, item, "V_Total_Dph", 90));
  SetCheckedByCode(ui_->swClockwise, ProfileGetBool(store, item, "dir", true));
  RestoreSelects(ProfileGetString(store, item, "selects", ""));
  BuildParams(nullptr);
}

void Tf_ParamsRegLong::SaveProfile(const QString& name) {
  profileName_ = name;
  CKVStore store(false);
  store.SetBool("wifiOffOnStart", ui_->swWifiOffOnStart->isChecked());
  const KVItemRef item = FindOrAddProfile(store, name);
  ProfileSetString(store, item, "name", name);
  ProfileSetInt(store, item, "Fps", fps_.GetSelectedValue());
  if (!regular) ProfileSetDouble(store, item, "T_Exposure", ui_->sbExposure->value());
  ProfileSetDouble(store, item, "T_Total_H", ui_->sbShootTimeHr->value());
  ProfileSetDouble(store, item, "T_Video", ui_->sbVideoTime->value());
  ProfileSetInt(store, item, "N_Cycles", TruncPhotos(ui_->sbPictures->value()));
  ProfileSetDouble(store, item, "T_Cycle", ui_->sbInterval->value());
  ProfileSetDouble(store, item, "A_Range", ui_->sbSwingRange->value());
  ProfileSetInt(store, item, "N_Swings", TruncPhotos(ui_->sbSwings->value()));
  ProfileSetDouble(store, item, "V_Total_Dph", ui_->sbSpeedDph->numbox()->value());
  ProfileSetBool(store, item, "dir", ui_->swClockwise->isChecked());
  ProfileSetString(store, item, "selects", BuildSelects());
  store.Save();
}

void Tf_ParamsRegLong::Retranslate() {
  ui_->retranslateUi(this);
  ShowTitle();
  ShowActionText();
  BuildParams(nullptr);
}
