#include "platform/qt/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStackedWidget>

#include "platform/qt/form_base.h"
#include "platform/std/message_bus.h"

namespace plat::qt {
namespace {
Window* g_window = nullptr;
}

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
