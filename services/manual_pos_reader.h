// The manual-control position reader: a worker that reads the position of axis 0 through the
// mount it was started with, once until the first good read, every 500 ms until stopped, or once
// where the axis came to rest after a stop, and hands each result to the main thread through
// PostToMainThread. Its owner stops it (cancel and join) before the device object that owns the
// mount is deleted; no mount counts as a failed read. Start, Stop and Held: main thread only;
// ReadFailed: any thread. No Qt, so its tests run under ThreadSanitizer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "core/async_task.h"

namespace HV {
class CMount;
}  // namespace HV

class CManualPosReader {
 public:
  static constexpr unsigned long kReadPauseMs = 500;
  // The pause between looks at a stopping axis.
  static constexpr unsigned long kRestPollMs = 100;

  struct Reading {
    bool ok = false;
    double position = 0.0;  // radians; meaningful when ok
  };
  // Runs on the main thread for every read, also after a Stop that came later than the read.
  // It is never called once the reader is destroyed.
  using Sink = std::function<void(const Reading&)>;

  explicit CManualPosReader(Sink sink);
  ~CManualPosReader();  // stops
  CManualPosReader(const CManualPosReader&) = delete;
  CManualPosReader& operator=(const CManualPosReader&) = delete;

  // Clears the failure flag, stops a reader still held, then reads through mount (may be null).
  void Start(HV::CMount* mount, bool untilFirstGood);
  // As Start, for the one reading after a stop: once no motion task drives axis 0 any more and
  // the axis reports itself stopped, reads where it came to rest (a failed status or position
  // read counts as a failed reading and is tried again after a pause, until a good one).
  void StartAtRest(HV::CMount* mount);
  // Cancels and joins the worker: when it returns no read is in flight. Idempotent.
  void Stop();
  // A worker is held (running, or ended by itself after its first good read).
  bool Held() const { return task_ != nullptr; }
  // The last read failed.
  bool ReadFailed() const { return shared_->readFailed.load(); }

 private:
  struct Shared {
    explicit Shared(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> readFailed{false};
    bool alive = true;  // main thread only: the posted results check it where they run
  };
  using TaskPtr = std::shared_ptr<HV::CAsyncTask_Obj>;
  using SharedPtr = std::shared_ptr<Shared>;
  // Clears the failure flag, stops a reader still held, then runs body on a new worker.
  void Launch(std::function<void(const TaskPtr&, const SharedPtr&)> body);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<HV::CAsyncTask_Obj> task_;
};
