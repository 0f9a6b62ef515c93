#include "app/finish_check.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/app_core.h"
#include "app/forms/connect_popup.h"
#include "app/forms/status_footer.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/formatters.h"
#include "platform/std/dispatcher.h"
#include "platform/std/message_bus.h"
#include "platform/std/time_source.h"
#include "services/lvm_connector.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CFinishCheck", text); }

// A finite task runs: the device is in a task mode with photos left, and the record of that
// task is held with a photo limit. A mode without a record counts as no task here.
bool FiniteTaskRunning() {
  const CLVMConnector* c = CLVMConnector::Instance();
  const HV::Nullable<TaskParams> task = c->GetTaskParams();
  return task.HasValue() && task.Value().photoCount != 0 && HV::CAppCore::Instance()->IsTaskRunning();
}

}  // namespace

CFinishCheck* CFinishCheck::Instance() {
  static CFinishCheck* check = new CFinishCheck;
  return check;
}

CFinishCheck::CFinishCheck() {
  progressTimer_.SetEnabled(false);
  progressTimer_.OnTimer = [this] { OnProgressTimer(); };
  listener_ = CLVMConnector::Instance()->StatusChanged.AddListener(
      [this] { plat::qt::GuardedCall([this] { OnConnectorChanged(); }); });
  disconnectSubscription_ = plat::DefaultMessageBus().Subscribe<UserDisconnectMessage>(
      [this](const UserDisconnectMessage&) { OnUserDisconnect(); });
}

CFinishCheck::~CFinishCheck() {
  *alive_ = false;
  plat::DefaultMessageBus().Unsubscribe(disconnectSubscription_);
  CLVMConnector::Instance()->StatusChanged.RemoveListener(listener_);
}

// The user took the device off the line on purpose: no check knocks on it again, nor connects
// behind their back, until a connection's status starts a schedule afresh. The footer's line
// stays as it is.
void CFinishCheck::OnUserDisconnect() {
  progressTimer_.SetEnabled(false);
  nextRetryMs_ = kRetryMs;
}

// The silent attempt of a check that missed the device has reached it: the tracker is back, so
// the waits start again from the shortest, and the next check, which reads its status, comes
// after that wait instead of the longer one the miss set.
void CFinishCheck::OnOwnReconnect() {
  nextRetryMs_ = kRetryMs;
  if (!progressTimer_.Enabled()) return;  // the user's disconnect or an idle device ended it
  progressTimer_.SetInterval(kRetryMs);
  progressTimer_.SetEnabled(true);
}

uint32_t CFinishCheck::IntervalMs(double totalS, double elapsedS) {
  const double margin = std::isnan(totalS) ? 1.0 : std::min(std::max(totalS * 0.001, 1.0), 20.0);
  const double ms = (totalS - elapsedS + margin) * 1000.0;
  if (!std::isfinite(ms)) return static_cast<uint32_t>(margin * 1000.0);
  // A task longer than the timer can wait is checked at the timer's longest wait and again
  // from there on.
  return static_cast<uint32_t>(std::clamp(std::trunc(ms), margin * 1000.0, static_cast<double>(INT_MAX)));
}

void CFinishCheck::OnConnectorChanged() {
  CLVMConnector* c = CLVMConnector::Instance();
  const HV::Nullable<DeviceStatus> status = c->GetStatus();
  if (status.HasValue() && status.Value().state != 0 && !c->GetTaskParams().HasValue() &&
      c->GetDevice() != nullptr)
    ReadMissingTaskRecord();
  const bool finite = FiniteTaskRunning();
  if (!status.HasValue() || status.Value().state == 0) progressTimer_.SetEnabled(false);
  if (progressCheckRunning_) return;
  if (finite && progressTimer_.Enabled()) return;
  SetFooterMessage(QString());
  if (finite)
    ScheduleFinishCheck(false);
  else
    progressTimer_.SetEnabled(false);
}

// The device runs a task this connection holds no record of (the device started it by itself):
// the record is read after the status event has returned, since the read fires the event again.
void CFinishCheck::ReadMissingTaskRecord() {
  if (recordReadQueued_) return;
  recordReadQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  plat::Dispatcher().Enqueue([this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    recordReadQueued_ = false;
    plat::qt::GuardedCall([] {
      CLVMConnector* c = CLVMConnector::Instance();
      CLVMDevice* d = c->GetDevice();
      if (d == nullptr || c->GetTaskParams().HasValue()) return;
      const HV::Nullable<DeviceStatus> status = c->GetStatus();
      if (!status.HasValue() || status.Value().state == 0) return;
      if (d->ReadTaskParams(nullptr) != 0) c->Disconnect();
    });
  });
}

void CFinishCheck::ScheduleFinishCheck(bool useStatus) {
  const CLVMConnector* c = CLVMConnector::Instance();
  const TaskParams task = c->GetTaskParams().Value();
  const HV::Nullable<DeviceStatus> status = c->GetStatus();
  TaskProgress p;
  ComputeTaskProgress(p, task, useStatus && status.HasValue() ? &status.Value() : nullptr);
  const double total = p.photoLimit * p.period;
  progressTimer_.SetInterval(IntervalMs(total, p.elapsed));
  progressTimer_.SetEnabled(true);
  nextRetryMs_ = kRetryMs;
}

void CFinishCheck::OnProgressTimer() {
  progressCheckRunning_ = true;
  progressTimer_.SetEnabled(false);
  bool reachable = false;
  CLVMConnector* c = CLVMConnector::Instance();
  const bool hadDevice = c->GetDevice() != nullptr;
  if (!hadDevice) {
    std::weak_ptr<bool> alive = alive_;
    TryAutoConnect([this, alive](int result) {
      if (result == 0 && !alive.expired() && *alive.lock()) OnOwnReconnect();
    });
  }
  if (hadDevice && c->GetDevice() != nullptr) {
    const int error = c->GetDevice()->ReadStatus(nullptr);
    if (error != 0) c->Disconnect();
    reachable = error == 0;
  }
  const HV::Nullable<DeviceStatus> status = c->GetStatus();
  HV::Nullable<TaskParams> task;
  if (status.HasValue() && status.Value().state != 0) task = c->GetTaskParams();
  QString name;
  TaskProgress progress;
  if (task.HasValue()) {
    ComputeTaskProgress(progress, task.Value(), &status.Value());
    name = Tr(HV::GetTaskModeName(task.Value().mode).c_str());
  }
  if (reachable) nextRetryMs_ = kRetryMs;
  QString message;
  if (!reachable) {
    // Each check without the device blocks the window (a search, a port that does not answer):
    // a device that stays away is asked less and less often.
    message = Tr("%s estimated to be finished").replace("%s", name);
    progressTimer_.SetInterval(nextRetryMs_);
    progressTimer_.SetEnabled(true);
    nextRetryMs_ = std::min(nextRetryMs_ * 2, kRetryMaxMs);
  } else if (task.HasValue()) {
    if (progress.countReached) {
      const plat::qt::DateTime now = plat::qt::LocalDateTime(plat::WallMs());
      message = Tr("%s finished").replace("%s", name) + " (" +
                QString::fromStdString(plat::qt::FormatDateTime("h:nn:ss AM/PM", now)) + ")";
    } else {
      ScheduleFinishCheck(true);
    }
  }
  SetFooterMessage(message);
  progressCheckRunning_ = false;
}
