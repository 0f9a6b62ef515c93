// Motion tasks and their manager: every movement of the mount's axes runs as a CAxisMotionTask on
// a worker thread of its own; the mount's CAxisMotionTaskManager starts them, keeps two tasks from
// driving the same axis, owns and deletes them, and keeps the per-axis motion status and retry
// state with their events. Any thread may start tasks and read the state; a task's own thread ends
// it. The manager's mutex is innermost and never held while tasks are joined or events fire.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async_task.h"
#include "core/event.h"
#include "core/nullable.h"

namespace HV {

// The result of device operations and task bodies (0 success; the device codes are defined with
// the mount). Defined here: the operation stopped because its task was cancelled.
using ResultCode = int;
inline constexpr ResultCode kResultCancelled = 105;

// Motion status of an axis; the combined status of both axes is their bitwise OR.
inline constexpr long kMotionStopped = 1;
inline constexpr long kMotionTracking = 2;
inline constexpr long kMotionUserSlewing = 8;

// What a task drives and which status it reports.
struct TaskControlInfo {
  bool axis0 = false;
  bool axis1 = false;
  bool thirdResource = false;  // a third exclusive resource; no task of the console claims it
  Nullable<long> runningStatus;  // status of the driven axes while the task runs; empty: none
  Nullable<long> endStatus;      // recorded for the driven axes when the task ends with 0

  bool Drives(int axis) const { return axis == 0 ? axis0 : axis1; }
  bool ClaimsSomething() const { return axis0 || axis1 || thirdResource; }
  bool ConflictsWith(const TaskControlInfo& other) const {
    return (axis0 && other.axis0) || (axis1 && other.axis1) ||
           (thirdResource && other.thirdResource);
  }
};

// Per axis: true while the task driving it repeats a failed device command, empty otherwise
// (never false).
struct MotionTaskRetryState {
  Nullable<bool> axis[2];
  bool operator==(const MotionTaskRetryState& o) const {
    return axis[0] == o.axis[0] && axis[1] == o.axis[1];
  }
};

using TaskContinuation = std::function<void()>;

class CAxisMotionTask {
 public:
  using EndCallback = std::function<void(CAxisMotionTask*, ResultCode, TaskContinuation)>;
  using RetryCallback = std::function<void(CAxisMotionTask*, bool)>;

  // Creates the worker, suspended.
  CAxisMotionTask();
  // Neither cancels nor joins: the worker thread keeps its own reference until it ends.
  virtual ~CAxisMotionTask();
  CAxisMotionTask(const CAxisMotionTask&) = delete;
  CAxisMotionTask& operator=(const CAxisMotionTask&) = delete;

  virtual TaskControlInfo GetControlInfo() const = 0;
  // The work, on the task's thread.
  virtual ResultCode TaskRun() = 0;
  // Called on the task's thread after TaskRun; the continuation (may be empty) runs after the
  // manager has booked the end, with no lock held.
  virtual TaskContinuation TaskEnd(ResultCode result) = 0;

  void Start();
  void Cancel();
  void CancelAndJoin();
  bool IsCancelled() const;
  // Waits up to ms on the task's thread; true when cancelled.
  bool WaitForCancel(unsigned long ms);
  // A CancelCallback bound to the worker.
  CancelCallback MakeCancelCallback() const;
  // Reports that the task repeats (true) or no longer repeats (false) a failed command.
  void SetRetrying(bool retrying);
  // Posts fn to the main thread from the task's thread; there it runs unless the task was
  // cancelled by then, or always when forced.
  void TaskPostOnMain(std::function<void()> fn, bool forced);

 private:
  friend class CAxisMotionTaskManager;
  void Body();

  EndCallback endCallback_;
  RetryCallback retryCallback_;
  std::shared_ptr<CAsyncTask_Obj> worker_;
};

class CAxisMotionTaskManager {
 public:
  static constexpr int kSlots = 3;

  // The combined axis status after a change (fired also when a task ends, changed or not).
  CEventSource<Nullable<long>> MotionStatusChanged;
  // The retry state after a change.
  CEventSource<MotionTaskRetryState> RetryStateChanged;

  CAxisMotionTaskManager() = default;
  // Stops every task and waits for every task end still running, then deletes what is left.
  ~CAxisMotionTaskManager();
  CAxisMotionTaskManager(const CAxisMotionTaskManager&) = delete;
  CAxisMotionTaskManager& operator=(const CAxisMotionTaskManager&) = delete;

  // Takes ownership of the task, stops every running task it conflicts with (cancelled, joined
  // and deleted on the calling thread, without the lock), books it once none is left and starts
  // its thread. Throws HV::Exception("CAxisMotionTaskManager::Start: task must control
  // something") when it claims nothing (the task is then deleted, nothing else changes). Never
  // from the worker thread of a task that it would stop.
  void Start(std::unique_ptr<CAxisMotionTask> task);
  // Stops every task, and returns only when no task end is still running on another thread.
  void StopAll();
  // Under the mutex: visitor(task driving the axis or nullptr, recorded status of the axis). The
  // visitor may read the task but must not call the manager.
  void VisitAxisTask(int axis,
                     const std::function<void(CAxisMotionTask*, Nullable<long>)>& visitor);
  // Records the axis as stopped; fires MotionStatusChanged when the combined status changed.
  void MarkAxisStopped(int axis);
  // A copy of the retry state; takes no lock.
  MotionTaskRetryState GetRetryState() const;
  // The combined status of both axes (empty when either has none).
  Nullable<long> GetCombinedStatus() const;

  // For tests: called by Start on its own thread after it has stopped the conflicting tasks, with
  // no lock held, before it tries to book again (where a start on another thread can come in).
  // Set before any task starts; empty in the console.
  std::function<void()> afterStopHook;

 private:
  struct Slot {
    std::unique_ptr<CAxisMotionTask> task;
    uint64_t id = 0;
  };

  void StopConflicting(const TaskControlInfo& info);
  void OnTaskEnd(CAxisMotionTask* task, ResultCode result, TaskContinuation continuation);
  void OnTaskRetryStateChanged(CAxisMotionTask* task, bool retrying);
  Nullable<long> CombinedStatusLocked() const;
  MotionTaskRetryState RetryStateLocked() const;
  void SetRetryLocked(int axis, bool retrying);
  bool AnySlotUsedLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable endsDone_;
  Slot slots_[kSlots];
  Nullable<long> recorded_[2];
  // 0 empty, 1 true; written under mutex_, read without it.
  std::atomic<uint8_t> retry_[2] = {0, 0};
  uint64_t nextId_ = 0;
  // Threads of tasks that left their slot and whose end steps are still running.
  std::vector<std::thread::id> ending_;
};

// Repeats attempt while it answers no reply (100 or 101), sleeping delayMs between attempts,
// until another answer or a cancellation (105).
struct RetryRecord {
  unsigned long delayMs = 0;
  CancelCallback cancel;
};
ResultCode RetryUntilDone(const RetryRecord& record, const std::function<ResultCode()>& attempt);

}  // namespace HV
