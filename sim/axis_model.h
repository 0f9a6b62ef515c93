// One axis as the host drives it: slew and goto motion at the device's speeds, the stop ramp, the
// position, and the status the device reports for it. Who drives the axis (the host, the task,
// the trail) is the device model's decision; an axis it hands to the task or the trail only keeps
// its position and last direction here. Not thread-safe: used under the simulator's model mutex.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_model.h"

namespace tracker_sim {

struct AxisModel {
  AxisState s;
  char modeDigit = '1';   // last accepted 'G' data
  char dirDigit = '0';
  bool gotoActive = false;
  double gotoTarget = 0;
  double rampV0 = 0;      // velocity when the stop ramp began
  int64_t rampStartMs = 0;
  bool lastBackward = false;   // direction of the last motion (task and trail status)
  bool stuckLatched = false;

  // Stops from velocity v: along the stop ramp when asked and moving, else at once.
  void StartStop(double v, bool ramp, int64_t simNow, const DeviceConstants& k);
  // Moves a host-driven axis from sim time `from` to `to`: slew, goto (ending on its target) or
  // stop ramp.
  void Advance(int64_t from, int64_t to, const DeviceConstants& k);
  // 'J' on a stopped axis: a slew at the set period (false when it has none) or a goto over the
  // set distance.
  bool StartMotion(const DeviceConstants& k);
  // The slew velocity of the set period, mode and direction, steps per second, signed.
  double SlewVelocity(const DeviceConstants& k) const;
  // Sets the position; a goto keeps its distance to go.
  void SetPosition(double p);
  // Sets the position as the task or the trail moves the axis, noting the direction.
  void MoveTo(double p);
  // Stands still, ready to be driven by another owner.
  void Halt();
  // What 'f' reports: mode, running and initialised digits. `finishHold`: the task holding at
  // the end of its run (an axis it drives then reports standing).
  std::string Status(bool finishHold) const;
};

}  // namespace tracker_sim
