#include "app/app_core.h"

#include "app/app_hooks.h"
#include "app/night_manager.h"
#include "platform/std/message_bus.h"
#include "services/kvstore.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"

namespace HV {

std::string GetTaskModeName(int mode) {
  switch (mode) {
    case 0: return "Manual";
    case 1: return "Astrophotography";
    case 2: return "Regular-Exposure Time-lapse";
    case 3: return "Long-Exposure Time-lapse";
    case 4: return "Astro Time-lapse";
    default: return {};
  }
}

CAppCore* CAppCore::Instance() {
  static CAppCore* core = new CAppCore;
  return core;
}

CAppCore::CAppCore() {
  CLVMConnector* connector = CLVMConnector::Instance();
  if (Hooks().progressLine) Hooks().progressLine();
  plat::DefaultMessageBus().Subscribe<CLocManager::ChangedMessage>(
      [this](const CLocManager::ChangedMessage&) { OnLocationChanged(); });
  connector->wifiOffOnDisconnect = GetDisconnectWifiOff();
}

QString CAppCore::GetVersionString() const {
  return QString::asprintf("%d.%d.%d", versionMajor, versionMinor, versionPatch) +
         QString::fromStdString(versionSuffix);
}

QString CAppCore::DeviceNameOf(char brand) {
  switch (brand) {
    case 'k': return "Quillmet";
    case 's': return "Lumivor Rodu/2z";
    case 'n': return "Vurerir";
    default: return {};
  }
}

QString CAppCore::AppTitleOf(char brand) {
  switch (brand) {
    case 'k': return "Quillmet App";
    case 's': return "Lumivor Console";
    case 'n': return "Vurerir Console";
    default: return {};
  }
}

bool CAppCore::IsTaskRunning(const Nullable<DeviceStatus>& status, const Nullable<TaskParams>& task) {
  if (!status.HasValue() || status.Value().state == 0) return false;
  if (!task.HasValue()) return true;
  const int32_t count = task.Value().photoCount;
  return count == 0 || status.Value().shotsTaken < count;
}

bool CAppCore::IsTaskRunning() const {
  const CLVMConnector* c = CLVMConnector::Instance();
  return IsTaskRunning(c->GetStatus(), c->GetTaskParams());
}

bool CAppCore::IsTaskCountReached() const {
  const CLVMConnector* c = CLVMConnector::Instance();
  const TaskParams task = c->GetTaskParams().Value();
  const Nullable<DeviceStatus> status = c->GetStatus();
  TaskProgress progress;
  ComputeTaskProgress(progress, task, status.HasValue() ? &status.Value() : nullptr);
  return progress.countReached;
}

bool CAppCore::GetDisconnectWifiOff() const {
  CKVStore store(false);
  return store.GetBool("cxn.dxn_wifi_off", false);
}

void CAppCore::SetDisconnectWifiOff(bool value) {
  StoreDisconnectWifiOff(value);
  CLVMConnector::Instance()->wifiOffOnDisconnect = value;
}

void CAppCore::StoreDisconnectWifiOff(bool value) {
  CKVStore store(true);
  store.SetBool("cxn.dxn_wifi_off", value);
}

void CAppCore::OnLocationChanged() { CNightManager::Instance()->Update(); }

}  // namespace HV
