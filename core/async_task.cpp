#include "core/async_task.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <system_error>

#include "core/clock.h"
#include "platform/std/dispatcher.h"
#include "platform/std/exception.h"
#include "platform/std/time_source.h"

namespace HV {

namespace {
constexpr int64_t kWaitSliceMs = 500;
}

CAsyncTask_Obj::CAsyncTask_Obj(AsyncTaskBody body)
    : body_(std::move(body)), thread_(std::make_unique<std::thread>()) {}

CAsyncTask_Obj::~CAsyncTask_Obj() {
  // Never join here: the last reference is often dropped on the task's own thread.
  if (thread_ && thread_->joinable()) thread_->detach();
}

void CAsyncTask_Obj::Start() {
  // The check and the replacement happen under the mutex so that two racing Start calls cannot
  // both replace a joinable thread object (which would terminate the process). While another
  // thread joins, the thread object is that thread's until the join is over: still started.
  std::lock_guard<std::mutex> lock(mutex_);
  if (joining_ || thread_->joinable()) throw Exception("CAsyncTask: Start(): invalid state");
  // The self reference is taken when the thread starts (not at creation), so a task that is
  // never started is freed with its last holder, and a restart after a join has it again.
  self_ = weak_from_this().lock();
  thread_ = std::make_unique<std::thread>([this] { ThreadBody(); });
  threadId_ = thread_->get_id();
}

void CAsyncTask_Obj::ThreadBody() {
  // Wait until Start has stored the thread object.
  { std::lock_guard<std::mutex> lock(mutex_); }
  std::shared_ptr<CAsyncTask_Obj> self = self_;
  body_(self);
  // Drop the self reference through locals: if it was the last holder, the object is destroyed
  // when they go out of scope, after which nothing here touches it.
  std::shared_ptr<CAsyncTask_Obj> drop = std::move(self_);
  self.reset();
}

void CAsyncTask_Obj::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true);
  }
  condition_.notify_one();
}

void CAsyncTask_Obj::CancelAndJoin() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A second caller waits for the join in progress and returns with it; the thread object is
  // touched only by the one caller that joins, and by Start only when nobody joins.
  if (joining_) {
    if (std::this_thread::get_id() == threadId_)
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    joined_.wait(lock, [this] { return !joining_; });
    return;
  }
  if (!thread_->joinable()) return;
  if (std::this_thread::get_id() == threadId_)
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  joining_ = true;
  cancelled_.store(true);
  std::thread& thread = *thread_;
  lock.unlock();
  condition_.notify_one();
  // The join waits without limit: a body that does not look at its cancel flag keeps its caller
  // waiting, by design.
  thread.join();
  lock.lock();
  joining_ = false;
  lock.unlock();
  joined_.notify_all();
}

bool CAsyncTask_Obj::IsCancelled() const { return cancelled_.load(); }

bool CAsyncTask_Obj::WaitForCancel(unsigned long ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Elapsed time is measured on the monotonic clock, so a wall-clock step cannot shorten or
  // stretch the wait.
  const int64_t start = plat::MonoMs();
  if (ms == 0) return false;
  const int64_t total = ms > static_cast<unsigned long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ms);
  int64_t remaining = total;
  const std::function<bool()> cancelled = [this] { return cancelled_.load(); };
  for (;;) {
    const int64_t slice = std::min(remaining, kWaitSliceMs);
    if (plat::Time().WaitFor(condition_, lock, slice, cancelled)) return true;
    if (cancelled_.load()) return true;
    remaining = total - (plat::MonoMs() - start);
    if (remaining < 1) return false;
  }
}

void CAsyncTask_Obj::TaskPostOnMain(std::function<void()> fn, bool forced) {
  struct Holder {
    std::shared_ptr<CAsyncTask_Obj> task;
    std::function<void()> fn;
    bool forced;
  };
  auto holder = std::make_shared<Holder>(Holder{weak_from_this().lock(), std::move(fn), forced});
  PostToMainThread([holder] {
    // Take the contents out so that the task reference is released by this one call.
    std::shared_ptr<CAsyncTask_Obj> task = std::move(holder->task);
    std::function<void()> f = std::move(holder->fn);
    const bool cancelled = task ? task->IsCancelled() : false;
    if (!cancelled || holder->forced) f();
  });
}

std::shared_ptr<CAsyncTask_Obj> CAsyncTask::Create(AsyncTaskBody body, bool suspended) {
  auto task = std::make_shared<CAsyncTask_Obj>(std::move(body));
  if (!suspended) task->Start();
  return task;
}

void PostToMainThread(std::function<void()> fn) { plat::PostToMain(std::move(fn)); }

bool CancelCallback::IsCancelled() const { return isCancelled ? isCancelled() : false; }

bool CancelCallback::Sleep(unsigned long ms) const {
  if (sleep) return sleep(ms);
  SleepMs(ms > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(ms));
  return false;
}

CancelCallback LCreateCancelCallback(std::shared_ptr<CAsyncTask_Obj> task) {
  CancelCallback cb;
  cb.isCancelled = [task] { return task->IsCancelled(); };
  cb.sleep = [task](unsigned long ms) { return task->WaitForCancel(ms); };
  return cb;
}

}  // namespace HV
