#include "app/tools_wiring.h"

#include <QCoreApplication>

#include "app/app_core.h"
#include "app/app_hooks.h"
#include "app/forms/manual.h"
#include "app/forms/polar_scope.h"
#include "app/forms/settings.h"
#include "app/forms/toaster.h"
#include "app/forms_man.h"
#include "app/message_dlg.h"
#include "app/tool_hooks.h"
#include "services/lvm_connector.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("Tools", text); }

void ClearFooterMessage() {
  if (ToolsHooks().setFooterMessage) ToolsHooks().setFooterMessage("");
}

}  // namespace

void OpenManualAfterStop(bool confirmed) {
  if (!confirmed) return;
  CLVMConnector* connector = CLVMConnector::Instance();
  // The question was asynchronous: the device may have gone meanwhile.
  CLVMDevice* device = connector->GetDevice();
  if (device == nullptr) {
    ShowToast(Tr("Communication error"));
    return;
  }
  if (HV::CAppCore::Instance()->IsTaskCountReached()) {
    const int mode = connector->GetStatus().HasValue() ? connector->GetStatus().Value().state : 0;
    const QString name = Tr(HV::GetTaskModeName(mode).c_str());
    ShowToast(Tr("%s already done").replace("%s", name));
  } else if (device->StopTask() != 0) {
    connector->Disconnect();
    ShowToast(Tr("Communication error"));
    return;
  }
  ClearFooterMessage();
  CFormsMan::Instance()->Show(Tf_Manual::Instance());
}

void OpenManual() {
  if (!HV::CAppCore::Instance()->IsTaskRunning()) {
    ClearFooterMessage();
    CFormsMan::Instance()->Show(Tf_Manual::Instance());
    return;
  }
  MessageDlgX_Proceed(Tr("Manual Control"), Tr("Proceed to stop?"), Tr("Stop"), Tr("Cancel"),
                      [](int result) { OpenManualAfterStop(result == 1); });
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
