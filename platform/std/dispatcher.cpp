#include "platform/std/dispatcher.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace plat {
namespace {

QueueDispatcher& DefaultDispatcher() {
  // Built by whichever thread first posts, which may be a worker: main is fixed independently.
  static QueueDispatcher d{QueueDispatcher::InitialThread{}};
  return d;
}

std::atomic<IDispatcher*> g_dispatcher{nullptr};

}  // namespace

IDispatcher& Dispatcher() {
  IDispatcher* d = g_dispatcher.load(std::memory_order_acquire);
  return d ? *d : DefaultDispatcher();
}

void SetDispatcher(IDispatcher* dispatcher) { g_dispatcher.store(dispatcher, std::memory_order_release); }

void PostToMain(std::function<void()> fn) {
  IDispatcher& d = Dispatcher();
  if (d.IsMainThread()) {
    fn();
  } else {
    d.Enqueue(std::move(fn));
  }
}

QueueDispatcher::QueueDispatcher() : main_(std::this_thread::get_id()) {}

QueueDispatcher::QueueDispatcher(InitialThread) : initialThread_(true) {}

bool QueueDispatcher::IsMainThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // On Linux the initial thread's id is the process id.
  if (initialThread_) return ::gettid() == ::getpid();
  return std::this_thread::get_id() == main_;
}

void QueueDispatcher::Enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void QueueDispatcher::SetMainThread(std::thread::id id) {
  std::lock_guard<std::mutex> lock(mutex_);
  main_ = id;
  initialThread_ = false;
}

int QueueDispatcher::Pump() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

int QueueDispatcher::PumpFor(int ms) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !queue_.empty(); });
  }
  return Pump();
}

size_t QueueDispatcher::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace plat
