#include "platform/qt/dialog_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "platform/std/dispatcher.h"

namespace plat::qt {
namespace {

// A message box over the active window, opened window-modal: no nested event loop.
class WindowDialogService final : public DialogService {
 public:
  void MessageDialog(const QString& text, bool twoButtons, std::function<void(int)> done) override {
    QWidget* parent = QApplication::activeWindow();
    if (parent == nullptr && !QApplication::topLevelWidgets().isEmpty()) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) parent = w;
    }
    auto* box = new QMessageBox(twoButtons ? QMessageBox::Question : QMessageBox::Information,
                                QApplication::applicationDisplayName(), text,
                                twoButtons ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok,
                                parent);
    box->setObjectName("messageDialog");
    box->setDefaultButton(twoButtons ? QMessageBox::Cancel : QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, done = std::move(done)](int) {
      const int result = box->clickedButton() == box->button(QMessageBox::Ok) ? kResultOk : kResultCancel;
      if (done) done(result);
    });
    box->open();
  }
};

DialogService* g_installed = nullptr;

}  // namespace

DialogService& DialogService::Instance() {
  static WindowDialogService own;
  return g_installed != nullptr ? *g_installed : own;
}

void DialogService::Set(DialogService* service) { g_installed = service; }

void TestDialogService::MessageDialog(const QString& text, bool twoButtons, std::function<void(int)> done) {
  requests_.push_back({text, twoButtons});
  int result = kResultOk;
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  }
  if (done) Dispatcher().Enqueue([done = std::move(done), result] { done(result); });
}

}  // namespace plat::qt
