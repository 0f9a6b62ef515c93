#include "app/wire_forms.h"

#include <QFile>

#include "app/app_hooks.h"
#include "app/finish_check.h"
#include "app/forms/connect_popup.h"
#include "app/forms/main_form.h"
#include "app/forms/status_footer.h"
#include "platform/qt/dialog_service.h"

void WireForms() {
  Hooks().refreshFooter = [] {
    if (auto* footer = Tf_Main::Instance()->findChild<Tfr_StatusFooter*>("fr_StatusFooter")) footer->Refresh();
  };
  CFinishCheck::Instance();
  // Until a help browser exists, a help page is shown in the message dialog.
  Tf_ConnectPopup::HelpOpener() = [](const QString& folder, const QString& page) {
    QFile file(":/" + folder + "/" + page);
    if (file.open(QIODevice::ReadOnly))
      plat::qt::DialogService::Instance().MessageDialog(QString::fromUtf8(file.readAll()), false, {});
  };
  Hooks().tryAutoConnect = [](std::function<void(int)> done) { TryAutoConnect(std::move(done)); };
}
