#include "platform/qt/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QWindow>

#include "platform/qt/exception_report.h"
#include "platform/qt/form_base.h"
#include "platform/std/message_bus.h"

namespace plat::qt {
namespace {
Window* g_window = nullptr;

// Waits, as a child of the widget, for its window to be exposed. An expose is painted by its
// own handling, so the check comes one turn of the event loop after it.
class OnScreenWaiter : public QObject {
 public:
  OnScreenWaiter(QWidget* widget, std::function<void()> fn) : QObject(widget), widget_(widget), fn_(std::move(fn)) {
    CheckLater();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) CheckLater();
    return QObject::eventFilter(watched, event);
  }

 private:
  void CheckLater() {
    QMetaObject::invokeMethod(this, [this] { Check(); }, Qt::QueuedConnection);
  }

  void Check() {
    if (!fn_) return;
    QWidget* top = widget_->window();
    QWindow* handle = top->windowHandle();
    if (handle == nullptr) return;
    if (!handle->isExposed() || !top->isVisible()) {
      if (handle != watched_) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = handle;
        handle->installEventFilter(this);
      }
      return;
    }
    if (watched_) watched_->removeEventFilter(this);
    // Whatever changed since the expose reaches the screen before the work holds the thread.
    top->repaint();
    const std::function<void()> fn = std::move(fn_);
    fn_ = nullptr;
    deleteLater();
    GuardedCall(fn);
  }

  QWidget* widget_;
  QPointer<QWindow> watched_;
  std::function<void()> fn_;
};

}  // namespace

void RunWhenOnScreen(QWidget* widget, std::function<void()> fn) { new OnScreenWaiter(widget, std::move(fn)); }

Window::Window() : stack_(new QStackedWidget(this)) {
  setObjectName("mainWindow");
  stack_->setObjectName("formStack");
  setCentralWidget(stack_);
  resize(kWidth, kHeight);
  g_window = this;
}

Window::~Window() {
  // The forms are not the window's: they outlive it (tests build windows one after another).
  while (QWidget* page = stack_->widget(0)) {
    stack_->removeWidget(page);
    page->setParent(nullptr);
  }
  if (g_window == this) g_window = nullptr;
}

Window* Window::Instance() { return g_window; }

Window* Window::Of(const FormBase* form) {
  return form == nullptr ? nullptr : qobject_cast<Window*>(form->window());
}

void Window::SetMainForm(FormBase* form) {
  mainForm_ = form;
  ShowPage(form);
  DefaultMessageBus().Send(MainFormChangedMessage{form});
}

void Window::ShowPage(FormBase* form) {
  if (stack_->indexOf(form) < 0) stack_->addWidget(form);
  stack_->setCurrentWidget(form);
  setWindowTitle(form->Caption());
}

FormBase* Window::CurrentPage() const { return qobject_cast<FormBase*>(stack_->currentWidget()); }

void Window::CaptionChanged(FormBase* form) {
  if (form == CurrentPage()) setWindowTitle(form->Caption());
}

void Window::EndProgram() {
  ending_ = true;
  hide();
  QCoreApplication::quit();
}

void Window::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  // The close button closes the current form only; the main form's close ends the program.
  event->ignore();
  if (FormBase* form = CurrentPage()) form->Close();
}

QRect WindowService::GetRect(const FormBase* form) {
  const Window* w = Window::Of(form);
  return w != nullptr ? w->geometry() : QRect();
}

void WindowService::SetRect(FormBase* form, const QRect& rect) {
  if (Window* w = Window::Of(form)) w->setGeometry(rect);
}

}  // namespace plat::qt
