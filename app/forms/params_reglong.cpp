#include "app/forms/params_reglong.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "app/form_style.h"
#include "app/forms/err_num_box.h"
#include "app/forms/profile_list.h"
#include "app/forms/profile_save.h"
#include "app/forms/status_footer.h"
#include "app/forms_man.h"
#include "app/app_core.h"
#include "app/layout_util.h"
#include "core/astro_math.h"
#include "platform/qt/exception_report.h"
#include "services/kvstore.h"
#include "ui_params_reglong.h"

using namespace timelapse;

namespace {

// The frame rate whenever a stored one is not in the list.
constexpr int kDefaultFps = 30;

// A box that takes whole numbers shows the nearest one (halves away from zero).
double ForBox(const QDoubleSpinBox* box, double value) {
  return box->decimals() == 0 ? HV::RoundToInt(value) : value;
}

}  // namespace

Tf_ParamsRegLong* Tf_ParamsRegLong::Instance() {
  static Tf_ParamsRegLong* form = new Tf_ParamsRegLong;
  return form;
}

Tf_ParamsRegLong::Tf_ParamsRegLong(QWidget* parent)
    : Tf_ParamsBase(parent), ui_(std::make_unique<Ui::Tf_ParamsRegLong>()) {
  ui_->setupUi(this);
  SetCaption(tr("Time-lapse"));
  FollowDayNightSheet(this, "params");
  errorBar_ = std::make_unique<CErrorBar>(ui_->layError, ui_->lbError);
  fps_.Bind(ui_->cbFps, nullptr);
  SetAlignLeft(ui_->btBack);
  fps_.Add(25, "25 (PAL)");
  fps_.Add(30, "30 (NTSC)");
  fps_.SelectValue(kDefaultFps);
  ui_->ProfileList->ProfileSelectedCallback = [this] { OnProfileSelected(); };
  InitSolverBindings();
  ui_->sbSpeedDph->numbox()->setMaximum(720);
  // The exposure row keeps the check-box column of the rows below without a check box of its own.
  QSizePolicy keep = ui_->cbExposure_doNothing->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  ui_->cbExposure_doNothing->setSizePolicy(keep);
  ui_->cbExposure_doNothing->setVisible(false);
  ui_->Rect_t_exposure->setVisible(false);
  OnClose = [this](FormBase*) { FormClose(); };

  const auto guarded = [this](auto fn) { return [this, fn] { plat::qt::GuardedCall([this, fn] { (this->*fn)(); }); }; };
  connect(ui_->btBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(ui_->btAction, &QPushButton::clicked, this, guarded(&Tf_ParamsBase::RunOrStop));
  connect(ui_->ProfileList->SaveButton(), &QPushButton::clicked, this,
          guarded(&Tf_ParamsRegLong::ProfileList_btSaveClick));
  for (const SolverBinding& b : bindings_) {
    connect(b.check, &QCheckBox::toggled, this, [this, c = b.check] { cbsbChange(c); });
    connect(b.box, &QDoubleSpinBox::valueChanged, this, [this, box = b.box] { sbChange(box); });
    SelectAllOnEnter(b.box);
  }
  connect(ui_->cbFps, &QComboBox::currentIndexChanged, this, [this] { cbsbChange(ui_->cbFps); });
  for (QDoubleSpinBox* box : {ui_->sbSwings, ui_->sbExposure}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, box] { cbsbChange(box); });
    SelectAllOnEnter(box);
  }
  ui_->vsb->viewport()->installEventFilter(this);
  ui_->ProfileList->installEventFilter(this);
}

Tf_ParamsRegLong::~Tf_ParamsRegLong() = default;

void Tf_ParamsRegLong::InitSolverBindings() {
  const std::array<QCheckBox*, kRegBoxCount> checks = {ui_->cbShootTime, ui_->cbVideoTime,  ui_->cbPictures,
                                                       ui_->cbInterval,  ui_->cbSwingRange, ui_->cbSpeed};
  const std::array<QDoubleSpinBox*, kRegBoxCount> boxes = {ui_->sbShootTimeHr, ui_->sbVideoTime,
                                                           ui_->sbPictures,    ui_->sbInterval,
                                                           ui_->sbSwingRange,  ui_->sbSpeedDph->numbox()};
  for (size_t i = 0; i < kRegBoxCount; ++i)
    bindings_[i] = SolverBinding{checks[i], boxes[i], kRegLongNames[i], kRegLongToSolver[i]};
}

QPushButton* Tf_ParamsRegLong::GetActionButton() const { return ui_->btAction; }
QScrollArea* Tf_ParamsRegLong::GetScrollBox() const { return ui_->vsb; }
Tfr_ProfileList* Tf_ParamsRegLong::ProfileList() const { return ui_->ProfileList; }
Tfr_ErrNumBox* Tf_ParamsRegLong::SpeedBox() const { return ui_->sbSpeedDph; }

int Tf_ParamsRegLong::IndexOfBinding(const QString& name) const {
  for (size_t i = 0; i < bindings_.size(); ++i)
    if (bindings_[i].name == name) return static_cast<int>(i);
  return -1;
}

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
  ui_->ProfileList->Refresh(GetProfileKey());
  PrepareShow();
  CFormsMan::Instance()->Show(this);
}

void Tf_ParamsRegLong::FormShow() {
  if (layout() != nullptr) layout()->activate();
  ui_->ProfileList->AdjustHeight(ui_->vsb);
  ui_->ProfileList->Refresh(GetProfileKey());
  ui_->fr_StatusFooter->Refresh();
}

void Tf_ParamsRegLong::FormClose() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // A settings file that cannot be written must not keep the form from closing.
  plat::qt::GuardedCall([this] { SaveProfile(Tfr_ProfileList::kUnnamed); });
}

void Tf_ParamsRegLong::cbsbChange(QObject* sender) {
  if (ChangedByCode(sender)) return;
  plat::qt::GuardedCall([this] { BuildParams(nullptr); });
}

void Tf_ParamsRegLong::sbChange(QObject* sender) {
  if (ChangedByCode(sender)) return;
  // Typing a value fixes it.
  for (const SolverBinding& b : bindings_)
    if (b.box == sender) SetCheckedByCode(b.check, true);
  plat::qt::GuardedCall([this] { BuildParams(nullptr); });
}

void Tf_ParamsRegLong::ProfileList_btSaveClick() {
  Tf_ProfileSave::Instance()->Open(profileName_, [this](const QString& name) { SaveProfile(name); });
}

void Tf_ParamsRegLong::OnProfileSelected() { LoadProfile(ui_->ProfileList->SelectedName); }

void Tf_ParamsRegLong::vsbResize() { ui_->ProfileList->AdjustHeight(ui_->vsb); }

bool Tf_ParamsRegLong::eventFilter(QObject* watched, QEvent* event) {
  // The profile list takes the room left under the inputs: again when the scroll box changes
  // size or a row above the list shows or hides.
  if ((watched == ui_->vsb->viewport() && event->type() == QEvent::Resize) ||
      (watched == ui_->ProfileList && event->type() == QEvent::Move))
    vsbResize();
  return Tf_ParamsBase::eventFilter(watched, event);
}

bool Tf_ParamsRegLong::Recalculate() {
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
  return view.complete;
}

TaskParams Tf_ParamsRegLong::BuildParams(QString* errorOut) {
  const bool complete = Recalculate();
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
  // The plan then narrows what may be edited.
  if (enabled) BuildParams(nullptr);
}

void Tf_ParamsRegLong::SelectFps(int fps) {
  fps_.SelectValue(fps);
  if (ui_->cbFps->currentIndex() < 0) fps_.SelectValue(kDefaultFps);
}

QString Tf_ParamsRegLong::BuildSelects() const {
  std::vector<const char*> names(kRegLongNames.begin(), kRegLongNames.end());
  std::vector<bool> ticked;
  for (const SolverBinding& b : bindings_) ticked.push_back(b.check->isChecked());
  return QString::fromStdString(timelapse::BuildSelects(names, ticked));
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
  ui_->btAction->setText(IsRunningThisMode() ? tr("Stop") : tr("Run"));
  BuildParams(nullptr);
}
