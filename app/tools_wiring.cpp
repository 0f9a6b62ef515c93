#include "app/tools_wiring.h"

#include <QCoreApplication>

#include "app/app_core.h"
#include "app/busy_cursor.h"
#include "app/app_hooks.h"
#include "app/forms/manual.h"
#include "app/forms/polar_scope.h"
#include "app/forms/settings.h"
#include "app/forms/toaster.h"
#include "app/forms_man.h"
#include "app/lvm_manager.h"
#include "app/tool_hooks.h"
#include "services/lvm_connector.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("Tools", text); }

void ClearFooterMessage() {
  if (ToolsHooks().setFooterMessage) ToolsHooks().setFooterMessage("");
}

}  // namespace

void OnManualConfirmed(bool proceed, bool confirmed) {
  if (proceed && confirmed) OpenManualAfterCheck();
  // The main menu's footer shows what the check read, whatever the outcome.
  if (Hooks().refreshFooter) Hooks().refreshFooter();
}

void OpenManualAfterCheck() {
  CLVMConnector* connector = CLVMConnector::Instance();
  // The question may have been asynchronous: the device may have gone meanwhile.
  CLVMDevice* device = connector->GetDevice();
  if (device == nullptr) {
    ShowToast(Tr("Communication error"));
    return;
  }
  HV::CAppCore* core = HV::CAppCore::Instance();
  const HV::Nullable<TaskParams> task = connector->GetTaskParams();
  const HV::Nullable<DeviceStatus> status = connector->GetStatus();
  if (core->IsTaskRunning()) {
    // The running task stops before the axis is driven by hand.
    BusyCursor busy;
    if (device->StopTask() != 0) {
      connector->Disconnect();
      ShowToast(Tr("Communication error"));
      return;
    }
  } else if (task.HasValue() && status.HasValue() && status.Value().state != 0 && core->IsTaskCountReached()) {
    ShowToast(Tr("%s already done").replace("%s", Tr(HV::GetTaskModeName(task.Value().mode).c_str())));
  }
  ClearFooterMessage();
  CFormsMan::Instance()->Show(Tf_Manual::Instance());
}

void OpenManual() {
  ConfirmIfTaskInProgress(Tr("Proceed to stop?"), "Stop", OnManualConfirmed);
}

void WireTools() {
  Hooks().manual = [] { OpenManual(); };
  Hooks().polarScope = [] {
    ClearFooterMessage();
    CFormsMan::Instance()->Show(Tf_PolarScope::Instance());
  };
  Hooks().settings = [] {
    ClearFooterMessage();
    CFormsMan::Instance()->Show(Tf_Settings::Instance());
  };
}
