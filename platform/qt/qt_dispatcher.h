// The application's main-thread dispatcher: queued invocation on the GUI thread's event loop.
// ProgramMain installs it (plat::SetDispatcher) once the QApplication exists. Any thread may
// post; every call runs on the GUI thread inside the central exception guard.
#pragma once

#include "platform/std/dispatcher.h"

namespace plat::qt {

class QtDispatcher final : public IDispatcher {
 public:
  // The GUI thread is the thread of the QCoreApplication instance.
  bool IsMainThread() const override;
  // Queued to run after the current event has returned, even when called on the GUI thread.
  void Enqueue(std::function<void()> fn) override;
};

// Installs a QtDispatcher for the lifetime of the object (restores the default after).
class ScopedQtDispatcher {
 public:
  ScopedQtDispatcher() { SetDispatcher(&dispatcher_); }
  ~ScopedQtDispatcher() { SetDispatcher(nullptr); }
  ScopedQtDispatcher(const ScopedQtDispatcher&) = delete;
  ScopedQtDispatcher& operator=(const ScopedQtDispatcher&) = delete;

 private:
  QtDispatcher dispatcher_;
};

}  // namespace plat::qt
