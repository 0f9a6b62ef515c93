#include "core/axis_motion_task.h"

#include <algorithm>

#include "platform/std/exception.h"

namespace HV {

namespace {
constexpr ResultCode kOk = 0;
constexpr ResultCode kNoReplyFirstAxis = 100;
constexpr ResultCode kNoReplySecondAxis = 101;
}  // namespace

// ---- CAxisMotionTask ----

CAxisMotionTask::CAxisMotionTask()
    : worker_(CAsyncTask::Create([this](std::shared_ptr<CAsyncTask_Obj>) { Body(); }, true)) {}

CAxisMotionTask::~CAxisMotionTask() = default;

void CAxisMotionTask::Start() { worker_->Start(); }
void CAxisMotionTask::Cancel() { worker_->Cancel(); }
void CAxisMotionTask::CancelAndJoin() { worker_->CancelAndJoin(); }
bool CAxisMotionTask::IsCancelled() const { return worker_->IsCancelled(); }
bool CAxisMotionTask::WaitForCancel(unsigned long ms) { return worker_->WaitForCancel(ms); }
CancelCallback CAxisMotionTask::MakeCancelCallback() const { return LCreateCancelCallback(worker_); }

void CAxisMotionTask::SetRetrying(bool retrying) {
  if (retryCallback_) retryCallback_(this, retrying);
}

void CAxisMotionTask::TaskPostOnMain(std::function<void()> fn, bool forced) {
  worker_->TaskPostOnMain(std::move(fn), forced);
}

void CAxisMotionTask::Body() {
  const ResultCode result = TaskRun();
  TaskContinuation continuation = TaskEnd(result);
  // The end callback usually deletes this task: call a copy, and touch nothing of the task after.
  const EndCallback end = endCallback_;
  end(this, result, std::move(continuation));
}

// ---- CAxisMotionTaskManager ----

CAxisMotionTaskManager::~CAxisMotionTaskManager() { StopAll(); }

void CAxisMotionTaskManager::Start(std::unique_ptr<CAxisMotionTask> task) {
  const TaskControlInfo info = task->GetControlInfo();
  if (!info.ClaimsSomething())
    throw Exception("CAxisMotionTaskManager::Start: task must control something");

  CAxisMotionTask* raw = task.get();
  raw->endCallback_ = [this](CAxisMotionTask* t, ResultCode r, TaskContinuation c) {
    OnTaskEnd(t, r, std::move(c));
  };
  raw->retryCallback_ = [this](CAxisMotionTask* t, bool retrying) {
    OnTaskRetryStateChanged(t, retrying);
  };

  Nullable<long> before;
  Nullable<long> after;
  uint64_t id = 0;
  // Booked only while no task it conflicts with holds a slot. Those are stopped outside the lock,
  // and a start on another thread may book a rival meanwhile: then check again, so that the
  // later start wins and two tasks never drive one axis.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot* free = nullptr;
      bool conflict = false;
      for (Slot& s : slots_) {
        if (!s.task) {
          if (!free) free = &s;
        } else if (s.task->GetControlInfo().ConflictsWith(info)) {
          conflict = true;
        }
      }
      if (!conflict && free) {
        before = CombinedStatusLocked();
        id = ++nextId_;
        free->task = std::move(task);
        free->id = id;
        for (int axis = 0; axis < 2; ++axis)
          if (info.Drives(axis)) recorded_[axis].Reset();
        after = CombinedStatusLocked();
        break;
      }
    }
    StopConflicting(info);
    if (afterStopHook) afterStopHook();
  }
  if (!(after == before)) MotionStatusChanged.Fire(after);

  // Start the thread only while the task is still booked: a stop from another thread may have
  // taken (and deleted) it in the meantime; it is then not touched. The worker's own mutex is
  // taken inside ours here: it is a leaf, the worker never takes ours while holding it.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Slot& s : slots_)
    if (s.task && s.id == id) {
      raw->Start();
      break;
    }
}

void CAxisMotionTaskManager::StopConflicting(const TaskControlInfo& info) {
  std::vector<std::unique_ptr<CAxisMotionTask>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& s : slots_)
      if (s.task && s.task->GetControlInfo().ConflictsWith(info)) {
        taken.push_back(std::move(s.task));
        s.id = 0;
      }
  }
  // Every cancel flag is set before the first join, so the tasks wind down together.
  for (auto& t : taken) t->Cancel();
  for (auto& t : taken) t->CancelAndJoin();
  while (!taken.empty()) taken.pop_back();  // last slot first
}

void CAxisMotionTaskManager::StopAll() {
  TaskControlInfo all;
  all.axis0 = all.axis1 = all.thirdResource = true;
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    StopConflicting(all);
    std::unique_lock<std::mutex> lock(mutex_);
    // A task that ended by itself is out of its slot while its events and continuation run; wait
    // for it (unless this very thread is running that end).
    endsDone_.wait(lock, [&] {
      return std::all_of(ending_.begin(), ending_.end(),
                         [&](const std::thread::id& t) { return t == self; });
    });
    // A continuation may have started a task meanwhile: stop that one too.
    if (!AnySlotUsedLocked()) return;
  }
}

void CAxisMotionTaskManager::OnTaskEnd(CAxisMotionTask* task, ResultCode result,
                                       TaskContinuation continuation) {
  std::unique_ptr<CAxisMotionTask> finished;
  Nullable<long> after;
  MotionTaskRetryState before;
  MotionTaskRetryState current;
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    before = RetryStateLocked();
    // The task is alive here: either still booked, or held by a thread that is joining it.
    const TaskControlInfo info = task->GetControlInfo();
    for (Slot& s : slots_)
      if (s.task.get() == task) {
        finished = std::move(s.task);
        s.id = 0;
      }
    for (int axis = 0; axis < 2; ++axis) {
      if (!info.Drives(axis)) continue;
      if (result == kOk && info.endStatus.HasValue()) recorded_[axis] = info.endStatus;
      retry_[axis].store(0);
    }
    after = CombinedStatusLocked();
    current = RetryStateLocked();
    ending_.push_back(self);
  }
  // Booked out above under the lock; deleted outside it.
  finished.reset();

  struct EndGuard {
    CAxisMotionTaskManager* m;
    std::thread::id self;
    ~EndGuard() {
      // Notify under the lock: once it is released, a destructor waiting for this end may run,
      // and nothing of the manager is touched after that.
      std::lock_guard<std::mutex> lock(m->mutex_);
      auto it = std::find(m->ending_.begin(), m->ending_.end(), self);
      if (it != m->ending_.end()) m->ending_.erase(it);
      m->endsDone_.notify_all();
    }
  } guard{this, self};

  MotionStatusChanged.Fire(after);
  if (!(current == before)) RetryStateChanged.Fire(current);
  if (continuation) continuation();
}

void CAxisMotionTaskManager::OnTaskRetryStateChanged(CAxisMotionTask* task, bool retrying) {
  MotionTaskRetryState before;
  MotionTaskRetryState current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    before = RetryStateLocked();
    const TaskControlInfo info = task->GetControlInfo();
    for (int axis = 0; axis < 2; ++axis)
      if (info.Drives(axis)) retry_[axis].store(retrying ? 1 : 0);
    current = RetryStateLocked();
  }
  if (!(current == before)) RetryStateChanged.Fire(current);
}

void CAxisMotionTaskManager::VisitAxisTask(
    int axis, const std::function<void(CAxisMotionTask*, Nullable<long>)>& visitor) {
  std::lock_guard<std::mutex> lock(mutex_);
  CAxisMotionTask* found = nullptr;
  for (Slot& s : slots_)
    if (s.task && s.task->GetControlInfo().Drives(axis)) {
      found = s.task.get();
      break;
    }
  visitor(found, recorded_[axis == 0 ? 0 : 1]);
}

void CAxisMotionTaskManager::MarkAxisStopped(int axis) {
  Nullable<long> before;
  Nullable<long> after;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    before = CombinedStatusLocked();
    recorded_[axis == 0 ? 0 : 1] = kMotionStopped;
    after = CombinedStatusLocked();
  }
  if (!(after == before)) MotionStatusChanged.Fire(after);
}

MotionTaskRetryState CAxisMotionTaskManager::GetRetryState() const {
  // Each flag is read atomically on its own; the pair may straddle a change, as the UI accepts.
  MotionTaskRetryState s;
  for (int axis = 0; axis < 2; ++axis)
    if (retry_[axis].load() != 0) s.axis[axis] = true;
  return s;
}

MotionTaskRetryState CAxisMotionTaskManager::RetryStateLocked() const { return GetRetryState(); }

Nullable<long> CAxisMotionTaskManager::GetCombinedStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CombinedStatusLocked();
}

Nullable<long> CAxisMotionTaskManager::CombinedStatusLocked() const {
  Nullable<long> status[2];
  for (int axis = 0; axis < 2; ++axis) {
    const Slot* driver = nullptr;
    for (const Slot& s : slots_)
      if (s.task && s.task->GetControlInfo().Drives(axis)) {
        driver = &s;
        break;
      }
    status[axis] = driver ? driver->task->GetControlInfo().runningStatus : recorded_[axis];
  }
  if (!status[0].HasValue() || !status[1].HasValue()) return {};
  return status[0].Value() | status[1].Value();
}

bool CAxisMotionTaskManager::AnySlotUsedLocked() const {
  for (const Slot& s : slots_)
    if (s.task) return true;
  return false;
}

// ---- RetryUntilDone ----

ResultCode RetryUntilDone(const RetryRecord& record, const std::function<ResultCode()>& attempt) {
  if (record.cancel.IsCancelled()) return kResultCancelled;
  for (;;) {
    const ResultCode r = attempt();
    if (r != kNoReplyFirstAxis && r != kNoReplySecondAxis) return r;
    if (record.cancel.Sleep(record.delayMs)) return kResultCancelled;
    if (record.cancel.IsCancelled()) return kResultCancelled;
  }
}

}  // namespace HV
