#include "services/manual_pos_reader.h"

#include "core/mount.h"

CManualPosReader::CManualPosReader(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {}

CManualPosReader::~CManualPosReader() {
  shared_->alive = false;
  Stop();
}

void CManualPosReader::Stop() {
  if (!task_) return;
  task_->CancelAndJoin();
  task_.reset();
}

void CManualPosReader::Launch(std::function<void(const TaskPtr&, const SharedPtr&)> body) {
  shared_->readFailed = false;
  Stop();  // never a second worker, never one left running unheld
  std::shared_ptr<Shared> shared = shared_;
  task_ = HV::CAsyncTask::Create(
      [shared, body](std::shared_ptr<HV::CAsyncTask_Obj> task) {
        if (!task->IsCancelled()) body(task, shared);
      },
      false);
}

namespace {

// Reads the position of axis 0 and hands the reading to the main thread; true when it was good.
template <class SharedState>
bool ReadAndPost(HV::CMount* mount, const SharedState& shared) {
  CManualPosReader::Reading r;
  if (mount != nullptr) r.ok = mount->GetAxisPosition(0, r.position) == 0;
  shared->readFailed = !r.ok;
  HV::PostToMainThread([shared, r] {
    if (shared->alive) shared->sink(r);
  });
  return r.ok;
}

// Whether a motion task still drives axis 0.
bool Driven(HV::CMount* mount) {
  bool driven = false;
  mount->GetTaskManager().VisitAxisTask(0, [&driven](HV::CAxisMotionTask* t, HV::Nullable<long>) {
    driven = t != nullptr;
  });
  return driven;
}

}  // namespace

void CManualPosReader::Start(HV::CMount* mount, bool untilFirstGood) {
  Launch([mount, untilFirstGood](const TaskPtr& task, const SharedPtr& shared) {
    for (;;) {
      if (ReadAndPost(mount, shared) && untilFirstGood) return;
      if (task->WaitForCancel(kReadPauseMs)) return;
      if (task->IsCancelled()) return;
    }
  });
}

void CManualPosReader::StartAtRest(HV::CMount* mount) {
  Launch([mount](const TaskPtr& task, const SharedPtr& shared) {
    for (;;) {
      if (mount == nullptr) {
        ReadAndPost(nullptr, shared);  // no mount: a failed reading
      } else if (!Driven(mount)) {
        // The stop has gone through; the axis may still be running down.
        if (mount->GetAxisProtocol()->ReadStatus(0) != 0) {
          ReadAndPost(nullptr, shared);  // a failed status read is a failed reading
        } else if ((mount->GetAxisStatus(0) & HV::kAxisStopped) != 0 && ReadAndPost(mount, shared)) {
          return;
        }
      }
      if (task->WaitForCancel(kRestPollMs)) return;
      if (task->IsCancelled()) return;
    }
  });
}
