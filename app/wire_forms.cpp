#include "app/wire_forms.h"

#include <QVBoxLayout>

#include "app/app_hooks.h"
#include "app/finish_check.h"
#include "app/forms/browser_form.h"
#include "app/forms/connect_popup.h"
#include "app/forms/location_form.h"
#include "app/forms/main_form.h"
#include "app/forms/params_ap.h"
#include "app/forms/status_footer.h"
#include "app/tool_hooks.h"

void RefreshToolFooter(QFrame* placeholder) {
  if (placeholder == nullptr) return;
  auto* footer = placeholder->findChild<Tfr_StatusFooter*>(QString(), Qt::FindDirectChildrenOnly);
  if (footer == nullptr) {
    QLayout* layout = placeholder->layout();
    if (layout == nullptr) layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    footer = new Tfr_StatusFooter(placeholder);
    layout->addWidget(footer);
  }
  footer->Refresh();
}

void WireForms() {
  Hooks().refreshFooter = [] {
    if (auto* footer = Tf_Main::Instance()->findChild<Tfr_StatusFooter*>("fr_StatusFooter")) footer->Refresh();
  };
  Hooks().clearLocationStartupFlag = LocationStartupClearFlag;
  Hooks().locationStartup = LocationStartup;
  CFinishCheck::Instance();
  Tf_ConnectPopup::HelpOpener() = [](const QString& folder, const QString& page) {
    Tf_Browser::Instance()->ShowHelp(folder.toStdString(), page.toStdString());
  };
  Hooks().tryAutoConnect = [](std::function<void(int)> done) { TryAutoConnect(std::move(done)); };
  Hooks().paramsAP = [] { Tf_ParamsAP::Instance()->Open(); };
  ToolHooks& tools = ToolsHooks();
  tools.showConnectPopup = [](std::function<void(int)> done) { ShowConnectPopup(std::move(done)); };
  tools.showLocation = ShowLocationForm;
  tools.refreshFooter = RefreshToolFooter;
  tools.setFooterMessage = [](const char* text) { SetFooterMessage(QString::fromUtf8(text)); };
  tools.showHelp = [](const char* folder, const char* page) { Tf_Browser::Instance()->ShowHelp(folder, page); };
}
