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

void CManualPosReader::Start(HV::CMount* mount, bool untilFirstGood) {
  shared_->readFailed = false;
  Stop();  // never a second worker, never one left running unheld
  std::shared_ptr<Shared> shared = shared_;
  task_ = HV::CAsyncTask::Create(
      [mount, shared, untilFirstGood](std::shared_ptr<HV::CAsyncTask_Obj> task) {
        if (task->IsCancelled()) return;
        for (;;) {
          Reading r;
          if (mount != nullptr) r.ok = mount->GetAxisPosition(0, r.position) == 0;
          shared->readFailed = !r.ok;
          HV::PostToMainThread([shared, r] {
            if (shared->alive) shared->sink(r);
          });
          if (untilFirstGood && r.ok) return;
          if (task->WaitForCancel(kReadPauseMs)) return;
          if (task->IsCancelled()) return;
        }
      },
      false);
}
