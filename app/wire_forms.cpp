#include "app/wire_forms.h"

#include "app/app_hooks.h"
#include "app/finish_check.h"
#include "app/forms/browser_form.h"
#include "app/forms/connect_popup.h"
#include "app/forms/location_form.h"
#include "app/forms/main_form.h"
#include "app/forms/status_footer.h"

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
}
