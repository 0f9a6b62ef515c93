// The shooting task: latches the task registers at a start, counts photos on the sim clock, computes
// where it has turned axis 1 (steady or frame by frame, with swing), holds mode and count at the end
// of a limited run and then ends, and mirrors mode and count into registers 0 and 16. The device
// model hands axis 1 to it and takes it back. Not thread-safe: used under the simulator's model
// mutex.
#pragma once

#include <cstdint>

#include "sim/device_model.h"
#include "sim/register_map.h"

namespace tracker_sim {

class TaskEngine {
 public:
  // Reads the constants, timings and profile of the device model it belongs to, as they are at
  // each call.
  TaskEngine(const ModelConfig& cfg, const Profile& profile) : cfg_(cfg), prof_(profile) {}

  const TaskState& State() const { return task_; }
  bool Active() const { return task_.phase != TaskPhase::Idle; }
  bool Holding() const { return task_.phase == TaskPhase::FinishHold; }

  // The task registers as a start latches them.
  LatchedTask Latch(const RegisterMap& regs) const;
  // Starts a run from axis 1 at `startPosition`; the device model then hands axis 1 over.
  void Start(int mode, const LatchedTask& l, int64_t simNow, double startPosition);
  // Axis 1's speed under the running task (steps per second, signed): what a stop ramps down from.
  // 0 outside a run and at the end of a limited one.
  double VelocityAt(int64_t simNow) const;
  // Ends the task at once: mode 0, the count kept.
  void Stop();

  struct Step {
    bool ran = false;      // there was a task to advance (its status may have changed)
    bool drives = false;   // the task moved axis 1 to `position`
    double position = 0;
    bool ended = false;    // the finish hold ran out: the task is over, axis 1 goes back
  };
  // Counts photos up to simNow and moves on to the finish hold and the end.
  Step Advance(int64_t simNow);
  // Writes a changed mode and count into registers 0 and 16.
  void SyncStatus(RegisterMap& regs);

  // The library moved axis 1 under the task: the run goes on from there.
  void ShiftStart(double delta) { task_.startPosition += delta; }
  // A power cycle: no task, count 0.
  void PowerCycle();
  // The last run started since the simulator began, for a restart at power-on.
  bool HasLastRun() const { return haveLast_; }
  int LastMode() const { return lastMode_; }
  const LatchedTask& LastLatched() const { return lastLatched_; }

 private:
  double TaskSpeed(const LatchedTask& l) const;
  double PeriodMs(const LatchedTask& l) const;
  bool Limited() const { return task_.limit > 0 && periodMs_ > 0; }
  double PositionAt(double t) const;

  const ModelConfig& cfg_;
  const Profile& prof_;
  TaskState task_;
  double periodMs_ = 0;
  double taskEndMs_ = 0;   // limited task: end of the last frame
  double holdEndMs_ = 0;
  bool haveLast_ = false;
  LatchedTask lastLatched_;
  int lastMode_ = 0;
  int syncedMode_ = -1;
  int64_t syncedCount_ = -1;
};

}  // namespace tracker_sim
