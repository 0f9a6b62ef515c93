// Worker tasks: one body + one worker thread + a never-cleared cancel flag, shared through
// std::shared_ptr. Cancel/CancelAndJoin may be called from any thread but the task's own;
// WaitForCancel is called from the task's own thread. Results reach the user-interface thread
// only through PostToMainThread / TaskPostOnMain. CancelCallback lets device operations ask
// "cancelled?" and sleep cancellably without knowing about tasks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace HV {

class CAsyncTask_Obj;
using CAsyncTaskPtr = std::shared_ptr<CAsyncTask_Obj>;
using AsyncTaskBody = std::function<void(std::shared_ptr<CAsyncTask_Obj>)>;

class CAsyncTask_Obj : public std::enable_shared_from_this<CAsyncTask_Obj> {
 public:
  explicit CAsyncTask_Obj(AsyncTaskBody body);
  // Detaches a still-joinable thread (may run on the task's own thread, so never joins).
  virtual ~CAsyncTask_Obj();
  CAsyncTask_Obj(const CAsyncTask_Obj&) = delete;
  CAsyncTask_Obj& operator=(const CAsyncTask_Obj&) = delete;

  // Starts the worker thread; throws HV::Exception("CAsyncTask: Start(): invalid state") when
  // the thread is joinable (started and not joined). The running thread keeps the task alive
  // through a self reference taken here and dropped when the body has returned.
  void Start();
  // Sets the cancel flag and wakes a waiter. Idempotent.
  void Cancel();
  // Cancel, then join, when the thread is joinable; otherwise nothing. Several threads may call
  // it at once: one joins, the others wait for that join and return with it. The wait is without
  // limit on purpose (a body that never looks at its cancel flag holds its joiners). From the
  // task's own thread it throws std::system_error (resource_deadlock_would_occur).
  void CancelAndJoin();
  bool IsCancelled() const;
  // Waits up to ms; true as soon as the task is cancelled, false when the time passed
  // (false at once for ms == 0, even when cancelled).
  bool WaitForCancel(unsigned long ms);
  // Posts fn to the user-interface thread; there it runs if the task is not cancelled by then,
  // or always when forced. Meant to be called from inside the body.
  void TaskPostOnMain(std::function<void()> fn, bool forced);

 private:
  void ThreadBody();

  std::mutex mutex_;  // guards the thread object, its id, the joining flag and the cancel wait
  std::condition_variable condition_;
  std::condition_variable joined_;  // signalled when a join has ended
  std::shared_ptr<CAsyncTask_Obj> self_;
  AsyncTaskBody body_;
  std::unique_ptr<std::thread> thread_;
  std::thread::id threadId_;  // of the last started thread
  bool joining_ = false;      // a CancelAndJoin is joining thread_ (outside the mutex)
  std::atomic<bool> cancelled_{false};
};

class CAsyncTask {
 public:
  // Builds a task around a copy of body; starts it unless suspended.
  static std::shared_ptr<CAsyncTask_Obj> Create(AsyncTaskBody body, bool suspended);
};

// Runs fn on the user-interface thread: at once when called there, queued otherwise.
void PostToMainThread(std::function<void()> fn);

struct CancelCallback {
  std::function<bool()> isCancelled;
  std::function<bool(unsigned long)> sleep;

  // The is-cancelled member's answer; false when empty.
  bool IsCancelled() const;
  // The sleep member's answer; when empty, SleepMs(ms) and false.
  bool Sleep(unsigned long ms) const;
};

// A CancelCallback bound to task (each closure holds a copy of the pointer).
CancelCallback LCreateCancelCallback(std::shared_ptr<CAsyncTask_Obj> task);

}  // namespace HV
