#include "platform/qt/exception_report.h"

#include "platform/qt/accessibility.h"
#include "platform/qt/dialog_service.h"
#include "platform/std/dispatcher.h"
#include "platform/std/exception.h"

namespace plat::qt {

std::string ExceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const HV::Exception& e) {
    return e.Message();
  } catch (...) {
    return {};
  }
}

void ReportException(std::exception_ptr error) {
  const QString text = QString::fromStdString(ExceptionText(error));
  // Never shown inside the handler that threw (no nested loop there), never on a worker.
  Dispatcher().Enqueue([text] { DialogService::Instance().ShowException(text); });
}

void GuardedCall(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    ReportException(std::current_exception());
  }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { InstallAccessibleFactories(); }

bool Application::event(QEvent* event) {
  if (event->type() == QEvent::Quit && onQuitRequest && !inQuitRequest_) {
    inQuitRequest_ = true;
    bool taken = false;
    GuardedCall([this, &taken] { taken = onQuitRequest(); });
    inQuitRequest_ = false;
    if (taken) return true;
  }
  return QApplication::event(event);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportException(std::current_exception());
    return false;
  }
}

}  // namespace plat::qt
