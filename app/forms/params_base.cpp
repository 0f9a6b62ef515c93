#include "app/forms/params_base.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "app/app_core.h"
#include "app/busy_cursor.h"
#include "app/control_tag.h"
#include "app/forms/location_form.h"
#include "app/forms/profile_list.h"
#include "app/forms/profile_save.h"
#include "app/forms/status_footer.h"
#include "app/forms/toaster.h"
#include "app/layout_util.h"
#include "app/message_dlg.h"
#include "core/az_mount.h"
#include "platform/qt/exception_report.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"

// ---- CErrorBar ---------------------------------------------------------------------------------

CErrorBar::CErrorBar(QWidget* band, QLabel* label) : band_(band), label_(label), slide_(band) {
  band_->setFixedHeight(0);
}

bool CErrorBar::Open() const { return slide_.Running() ? slide_.Target() >= 1 : band_->height() >= 1; }

void CErrorBar::Show(const QString& text) {
  label_->setText(text);
  const bool wanted = !text.isEmpty();
  if (Open() != wanted) slide_.Start(wanted ? kOpenHeight : 0, kSlideMs);
}

// ---- Tf_ParamsBase -----------------------------------------------------------------------------

Tf_ParamsBase::Tf_ParamsBase(QWidget* parent) : FormBase(parent) {
  statusListener_ = CLVMConnector::Instance()->StatusChanged.AddListener(
      [this] { plat::qt::GuardedCall([this] { UpdateState(); }); });
}

Tf_ParamsBase::~Tf_ParamsBase() {
  // The application's forms live as long as the process; a test's form leaves the event and
  // the task start, which must not ask a form that is gone.
  if (statusListener_ >= 0) CLVMConnector::Instance()->StatusChanged.RemoveListener(statusListener_);
  ForgetTaskRecordSource(this);
}

double TrackingRateRadPerSec(const HV::TrackingRate& rate) { return HV::TrackingRateOfKind(rate.kind) * rate.factor; }

std::function<void()>& Tf_ParamsBase::LocationOpener() {
  static std::function<void()> opener = [] { ShowLocationForm(); };
  return opener;
}

bool Tf_ParamsBase::DitheringAvailable() {
  CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
  return device == nullptr || device->SupportsDithering();
}

bool Tf_ParamsBase::IsRunningThisMode() const {
  if (!HV::CAppCore::Instance()->IsTaskRunning()) return false;
  return CLVMConnector::Instance()->GetStatus().Value().state == GetMode();
}

QString Tf_ParamsBase::ModeName() const { return tr(HV::GetTaskModeName(GetMode()).c_str()); }

void Tf_ParamsBase::SetActionEnabled(bool byInputs) {
  GetActionButton()->setEnabled(byInputs || IsRunningThisMode());
}

void Tf_ParamsBase::UpdateState() {
  const bool running = IsRunningThisMode();
  SetControlsEnabled(!running);
  if (!running) BuildParams(nullptr);
  ShowActionText();
  if (running) {
    GetActionButton()->setEnabled(true);
    // A mode the device reports without a task record counts as running; there is nothing to
    // show then.
    const HV::Nullable<TaskParams> task = CLVMConnector::Instance()->GetTaskParams();
    if (task.HasValue()) ApplyParams(task.Value());
  }
}

void Tf_ParamsBase::ShowActionText() { GetActionButton()->setText(IsRunningThisMode() ? tr("Stop") : tr("Run")); }

void Tf_ParamsBase::PrepareShow() {
  UpdateState();
  if (QScrollArea* box = GetScrollBox()) box->verticalScrollBar()->setValue(0);
}

bool Tf_ParamsBase::BuildTaskRecord(TaskParams& out, QString& error) {
  error.clear();
  if (IsRunningThisMode()) {
    // The device turned out to run a task of this mode and the inputs now show that task, not
    // the plan that was run: start the record built then, fitted to the device connected now.
    out = runRecord_;
    if (out.dithering && !DitheringAvailable()) {
      out.dithering = false;
      out.effectivePeriod = EffectiveFramePeriod(out);
      out.frameAngle = out.effectivePeriod * out.speed;
    }
    return true;
  }
  out = BuildParams(&error);
  return error.isEmpty();
}

void Tf_ParamsBase::RunOrStop() {
  if (IsRunningThisMode()) {
    ConfirmIfTaskInProgress(tr("Proceed to stop?"), "Stop",
                            [this](bool proceed, bool confirmed) { OnStopConfirmed(proceed, confirmed); });
    return;
  }
  // A number box still being edited takes its typed value before the inputs are read.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  QString error;
  const TaskParams record = BuildParams(&error);
  if (!error.isEmpty()) {
    ShowToast(error);
    return;
  }
  const int mode = GetMode();
  if ((mode == TaskMode::Astrophotography || mode == TaskMode::AstroTimelapse) &&
      !HV::CLocManager::Instance()->IsLocationSet()) {
    const QString name = ModeName();
    QString message = tr("%s requires location to be set.") + " " + tr("Please check location settings.");
    message.replace("%s", name);
    MessageDlgX_Proceed(name, message, "OK", "", [this](int result) { OnLocationDialogClosed(result); });
    return;
  }
  runRecord_ = record;
  StartTaskWithConfirmation(record, this);
}

void Tf_ParamsBase::OnStopConfirmed(bool proceed, bool confirmed) {
  CLVMConnector* connector = CLVMConnector::Instance();
  if (!connector->GetTaskParams().HasValue() || !proceed || !confirmed) return;
  if (HV::CAppCore::Instance()->IsTaskCountReached()) {
    ShowToast(tr("%s already done").replace("%s", ModeName()));
    return;
  }
  // The question may have been open for a while: the device can have gone meanwhile.
  CLVMDevice* device = connector->GetDevice();
  if (device == nullptr) {
    ShowToast(tr("Communication error"));
    return;
  }
  BusyCursor busy;
  if (device->StopTask() != 0) {
    ShowToast(tr("Communication error"));
    connector->Disconnect();
  }
}

void Tf_ParamsBase::OnLocationDialogClosed(int) {
  if (LocationOpener()) LocationOpener()();
}

// ---- Profile element accessors -----------------------------------------------------------------

QString Tf_ParamsBase::ProfileGetString(CKVStore& store, KVItemRef item, const char* key, const QString& def) {
  return QString::fromStdString(store.GetItemString(item, key, def.toStdString()));
}
double Tf_ParamsBase::ProfileGetDouble(CKVStore& store, KVItemRef item, const char* key, double def) {
  return store.GetItemDouble(item, key, def);
}
bool Tf_ParamsBase::ProfileGetBool(CKVStore& store, KVItemRef item, const char* key, bool def) {
  return store.GetItemBool(item, key, def);
}
int Tf_ParamsBase::ProfileGetInt(CKVStore& store, KVItemRef item, const char* key, int def) {
  return store.GetItemInt(item, key, def);
}
void Tf_ParamsBase::ProfileSetString(CKVStore& store, KVItemRef item, const char* key, const QString& value) {
  store.SetItemString(item, key, value.toStdString());
}
void Tf_ParamsBase::ProfileSetDouble(CKVStore& store, KVItemRef item, const char* key, double value) {
  store.SetItemDouble(item, key, value);
}
void Tf_ParamsBase::ProfileSetBool(CKVStore& store, KVItemRef item, const char* key, bool value) {
  store.SetItemBool(item, key, value);
}
void Tf_ParamsBase::ProfileSetInt(CKVStore& store, KVItemRef item, const char* key, int value) {
  store.SetItemInt(item, key, value);
}

KVItemRef Tf_ParamsBase::FindOrAddProfile(CKVStore& store, const QString& name) const {
  return store.FindOrAddItem(GetProfileKey().toStdString(), "name", name.toStdString());
}

// ---- Number boxes ------------------------------------------------------------------------------

void Tf_ParamsBase::SelectAllOnEnter(QAbstractSpinBox* box) { box->installEventFilter(this); }

bool Tf_ParamsBase::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // After Qt has placed the cursor for the click that gave the focus.
    if (auto* box = qobject_cast<QAbstractSpinBox*>(watched))
      QTimer::singleShot(0, box, [box] { box->selectAll(); });
  }
  return FormBase::eventFilter(watched, event);
}

// ---- Tf_ParamsProfiled -------------------------------------------------------------------------

void Tf_ParamsProfiled::InitProfiled(QPushButton* back, QPushButton* action, Tfr_ProfileList* list,
                                     Tfr_StatusFooter* footer) {
  profileList_ = list;
  footer_ = footer;
  SetAlignLeft(back);
  list->ProfileSelectedCallback = [this] { OnProfileSelected(); };
  OnClose = [this](FormBase*) { FormClose(); };
  const auto guarded = [this](auto fn) { return [this, fn] { plat::qt::GuardedCall([this, fn] { (this->*fn)(); }); }; };
  connect(back, &QPushButton::clicked, this, [this] { Close(); });
  connect(action, &QPushButton::clicked, this, guarded(&Tf_ParamsBase::RunOrStop));
  connect(list->SaveButton(), &QPushButton::clicked, this, guarded(&Tf_ParamsProfiled::ProfileList_btSaveClick));
  GetScrollBox()->viewport()->installEventFilter(this);
  KeepWheelForPage(GetScrollBox());
}

void Tf_ParamsProfiled::FormShow() {
  if (layout() != nullptr) layout()->activate();
  profileList_->AdjustHeight(GetScrollBox());
  profileList_->Refresh(GetProfileKey());
  footer_->Refresh();
}

void Tf_ParamsProfiled::FormClose() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // A settings file that cannot be written must not keep the form from closing.
  plat::qt::GuardedCall([this] { SaveProfile(Tfr_ProfileList::kUnnamed); });
}

void Tf_ParamsProfiled::InputChanged(QObject* sender) {
  if (ChangedByCode(sender)) return;
  plat::qt::GuardedCall([this] { BuildParams(nullptr); });
}

void Tf_ParamsProfiled::ProfileList_btSaveClick() {
  Tf_ProfileSave::Instance()->Open(profileName_, [this](const QString& name) { SaveProfile(name); });
}

void Tf_ParamsProfiled::OnProfileSelected() { LoadProfile(profileList_->SelectedName); }

void Tf_ParamsProfiled::vsbResize() { profileList_->AdjustHeight(GetScrollBox()); }

bool Tf_ParamsProfiled::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == GetScrollBox()->viewport() && event->type() == QEvent::Resize) ||
      (watched == profileList_ && event->type() == QEvent::Move))
    vsbResize();
  return Tf_ParamsBase::eventFilter(watched, event);
}
