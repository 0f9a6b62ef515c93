#include "app/lvm_manager.h"

#include <QCoreApplication>

#include "app/app_core.h"
#include "app/busy_cursor.h"
#include "app/forms/connect_popup.h"
#include "app/forms/toaster.h"
#include "app/message_dlg.h"
#include "services/lvm_connector.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("Lvmmanager", text); }

struct TaskInProgressCheck {
  InProgressCallback callback;
  QString question;
  QString caption;
};

struct PendingStart {
  TaskParams record;
  ITaskRecordSource* form = nullptr;
};

TaskInProgressCheck& Check() {
  static TaskInProgressCheck check;
  return check;
}

PendingStart& Pending() {
  static PendingStart pending;
  return pending;
}

void Callback(bool proceed, bool confirmed) {
  const InProgressCallback callback = Check().callback;
  if (callback) callback(proceed, confirmed);
}

void OnInProgressDialogResult(int result) {
  if (result == 1 || result == 6)
    Callback(true, true);
  else if (result == 7)
    Callback(true, false);
}

void CheckTaskInProgress(int popupResult) {
  if (popupResult != 0) return;
  CLVMConnector* c = CLVMConnector::Instance();
  CLVMDevice* d = c->GetDevice();
  // The popup also reports 0 when the user disconnected: there is nothing to check then.
  if (d == nullptr) return;
  const auto fail = [c] {
    ShowToast(Tr("Failed to check status"));
    c->Disconnect();
    Callback(false, false);
  };
  {
    BusyCursor busy;
    if (d->ReadStatus(nullptr) != 0) return fail();
    if (d->GetStatus().Value().state != 0 && d->ReadTaskParams(nullptr) != 0) return fail();
  }
  if (!HV::CAppCore::Instance()->IsTaskRunning()) return Callback(true, true);
  const HV::Nullable<TaskParams> running = c->GetTaskParams();
  const QString title = Tr(HV::GetTaskModeName(running.HasValue() ? running.Value().mode : d->GetStatus().Value().state).c_str());
  const QString message = Tr("%s is in progress.").replace("%s", title) + " " + Check().question;
  MessageDlgX_Proceed(title, message, Check().caption, "Cancel", OnInProgressDialogResult);
}

void CheckWhenConnected() {
  if (CLVMConnector::Instance()->GetDevice() != nullptr)
    CheckTaskInProgress(0);
  else
    ShowConnectPopup(CheckTaskInProgress);
}

void StartPendingTask() {
  CLVMConnector* c = CLVMConnector::Instance();
  CLVMDevice* d = c->GetDevice();
  // The device may have gone while the question was open: nothing starts on a missing device.
  if (d == nullptr) {
    ShowToast(Tr("Failed to run task"));
    return;
  }
  PendingStart& pending = Pending();
  // The record is built again for the device connected now (a connect may just have read
  // firmware that lacks what the earlier record assumed).
  if (pending.form != nullptr) {
    QString error;
    TaskParams fresh;
    if (!pending.form->BuildTaskRecord(fresh, error)) {
      ShowToast(error);
      return;
    }
    pending.record = fresh;
  }
  BusyCursor busy;
  if (d->StartTask(pending.record) != 0) {
    ShowToast(Tr("Failed to run task"));
    c->Disconnect();
    return;
  }
  if (pending.record.wifiOffOnRun) c->Disconnect();
}

void OnStartConfirmed(bool proceed, bool confirmed) {
  if (proceed && confirmed) StartPendingTask();
}

}  // namespace

void ConfirmIfTaskInProgress(const QString& question, const QString& caption, InProgressCallback callback) {
  Check() = TaskInProgressCheck{std::move(callback), question, caption};
  CheckWhenConnected();
}

void StartTaskWithConfirmation(const TaskParams& record, ITaskRecordSource* form) {
  Pending() = PendingStart{record, form};
  const QString name = Tr(HV::GetTaskModeName(record.mode).c_str());
  ConfirmIfTaskInProgress(Tr("Run a new %s?").replace("%s", name), "Run", OnStartConfirmed);
}

void ForgetTaskRecordSource(ITaskRecordSource* form) {
  if (Pending().form == form) Pending().form = nullptr;
}
