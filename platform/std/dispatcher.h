// The main-thread dispatcher: hands a callable to the user-interface thread. A call made on the
// main thread runs the callable at once; from another thread it is queued and the caller does not
// wait. Callables posted from one thread run in the order posted, each exactly once.
// The application installs a Qt dispatcher; tests install a QueueDispatcher and pump it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

class IDispatcher {
 public:
  virtual ~IDispatcher() = default;
  virtual bool IsMainThread() const = 0;
  // Queues fn for the main thread (never runs it on the calling thread).
  virtual void Enqueue(std::function<void()> fn) = 0;
};

// Runs fn on the main thread: at once when called there, queued otherwise.
void PostToMain(std::function<void()> fn);

// Installs the dispatcher (not owned); nullptr restores the default, a QueueDispatcher whose main
// thread is the process's initial thread, whichever thread first asks for the dispatcher.
void SetDispatcher(IDispatcher* dispatcher);
IDispatcher& Dispatcher();

// A queue for tests and non-GUI programs: the thread that constructs it is the main thread (or the
// one named by SetMainThread); Pump runs what has been queued, on the calling thread.
class QueueDispatcher final : public IDispatcher {
 public:
  QueueDispatcher();
  // A dispatcher whose main thread is the process's initial thread, whatever thread builds it.
  struct InitialThread {};
  explicit QueueDispatcher(InitialThread);
  bool IsMainThread() const override;
  void Enqueue(std::function<void()> fn) override;
  void SetMainThread(std::thread::id id);
  // Runs every callable queued so far (and those they queue); returns how many ran.
  int Pump();
  // Waits up to ms real milliseconds for at least one queued callable, then pumps.
  int PumpFor(int ms);
  size_t Pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id main_;
  bool initialThread_ = false;  // main is the process's initial thread (main_ unused)
};

}  // namespace plat
