#include "platform/qt/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/qt/exception_report.h"

namespace plat::qt {

bool QtDispatcher::IsMainThread() const {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void QtDispatcher::Enqueue(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;  // no event loop left to run it
  QMetaObject::invokeMethod(
      app, [f = std::move(fn)] { GuardedCall(f); }, Qt::QueuedConnection);
}

}  // namespace plat::qt
