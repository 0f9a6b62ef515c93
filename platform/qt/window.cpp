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

// Waits, as a child of the widget, until its window is on the screen: for the window to get its
// native window (shown for the first time, or again after Qt took it away), then for that native
// window to be exposed. An expose is painted by its own handling, so the check comes one turn of
// the event loop after it.
class OnScreenWaiter : public QObject {
 public:
  OnScreenWaiter(QWidget* widget, std::function<void()> fn) : QObject(widget), widget_(widget), fn_(std::move(fn)) {
    CheckLater();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Expose:  // the native window's
      case QEvent::WinIdChange:  // the window's: it got its native window, or shows
      case QEvent::PlatformSurface:
      case QEvent::Show:
        CheckLater();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void CheckLater() {
    QMetaObject::invokeMethod(this, [this] { Check(); }, Qt::QueuedConnection);
  }

  // Moves the filter from watched onto now.
  template <typename T>
  void Watch(QPointer<T>& watched, T* now) {
    if (watched == now) return;
    if (watched) watched->removeEventFilter(this);
    watched = now;
    if (now != nullptr) now->installEventFilter(this);
  }

  void Check() {
    if (!fn_) return;  // done: what is still queued finds nothing to do
    QWidget* top = widget_->window();
    Watch(top_, top);
    QWindow* handle = top->windowHandle();
    Watch(handle_, handle);
    if (handle == nullptr || !handle->isExposed() || !top->isVisible()) return;
    // Whatever changed since the expose reaches the screen before the work holds the thread.
    top->repaint();
    const std::function<void()> fn = std::move(fn_);
    fn_ = nullptr;
    deleteLater();
    GuardedCall(fn);
  }

  QWidget* widget_;
  QPointer<QWidget> top_;  // the widget's window, watched for its native window
  QPointer<QWindow> handle_;  // that native window, watched for its expose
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
