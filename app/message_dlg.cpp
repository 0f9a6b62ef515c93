#include "app/message_dlg.h"

#include "platform/qt/dialog_service.h"
#include "platform/std/translator.h"

void MessageDlgX_Proceed(const QString&, const QString& message, const QString&, const QString& cancelCaption,
                         std::function<void(int)> closeProc) {
  const QString text = QString::fromStdString(plat::Translate(message.toStdString()));
  plat::qt::DialogService::Instance().MessageDialog(text, !cancelCaption.isEmpty(), std::move(closeProc));
}
