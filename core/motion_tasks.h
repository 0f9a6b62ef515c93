// The motion tasks behind the manual controls and every stop: CTask_RetryStop insists on a stop
// until the device accepts it, CTask_StartAxisSlew sets an axis running at the user's speed (with
// backlash take-up before a reversal) and retries until accepted. CompensateBacklash is shared
// with alt-azimuth tracking; CAxisControllerHelper moves both axes to a target and waits, on the
// caller's thread. Task bodies run on their own worker threads (CAxisMotionTaskManager).
#pragma once

#include "core/axis_motion_task.h"

namespace HV {

class CMount;
class IAxisProtocol;

// Below this (one millionth of the sidereal rate, rad/s) a manual slew request is a stop.
inline constexpr double kSlewRequestStopThreshold = 7.292115845221406e-11;
// On axis 0 a request up to this (1.1 x sidereal, rad/s) is a small correction: it is added to
// the running speed without backlash take-up and never reverses the axis.
inline constexpr double kSmallCorrectionLimit = 8.021327429743547e-05;
// Wait between the attempts of the stop and slew tasks.
inline constexpr unsigned long kTaskRetryWaitMs = 200;

// Stops one axis, repeating the stop command every 200 ms until the device accepts it.
// Running status none, end status stopped.
class CTask_RetryStop final : public CAxisMotionTask {
 public:
  CTask_RetryStop(CMount* mount, IAxisProtocol* protocol, int axis);
  TaskControlInfo GetControlInfo() const override;
  ResultCode TaskRun() override;  // 0 or 105
  TaskContinuation TaskEnd(ResultCode result) override;
  int Axis() const { return axis_; }

 private:
  CMount* mount_;
  IAxisProtocol* protocol_;
  int axis_;
};

// Adds the user's speed (rad/s, signed) to the axis' last commanded speed and sets the sum,
// retrying every 200 ms until the device accepts. Running and end status user slewing.
class CTask_StartAxisSlew final : public CAxisMotionTask {
 public:
  CTask_StartAxisSlew(CMount* mount, IAxisProtocol* protocol, int axis, double speed);
  TaskControlInfo GetControlInfo() const override;
  ResultCode TaskRun() override;  // 0 or 105
  TaskContinuation TaskEnd(ResultCode result) override;
  int Axis() const { return axis_; }
  double Speed() const { return speed_; }

 private:
  ResultCode Attempt();

  CMount* mount_;
  IAxisProtocol* protocol_;
  int axis_;
  double speed_;
};

// Takes up gear backlash on every axis whose new speed (empty: not changing) reverses its last
// direction at less than the compensation speed, when the backlash time is above 20 ms. Stores
// through `needed` (when given) whether any axis needed it. 0, 105 or a device command's error.
ResultCode CompensateBacklash(CMount* mount, IAxisProtocol* protocol, const CancelCallback& cancel,
                              const Nullable<double> newSpeeds[2], bool* needed = nullptr);

class IAxisControllerHelper {
 public:
  virtual ~IAxisControllerHelper() = default;
  // Stops both axes and waits, sends both to the target angles (rad) and waits until both stop.
  virtual ResultCode MoveTo(const double targets[2], const CancelCallback& cancel) = 0;
  // Polls the axis status every 200 ms until the axis reports stopped; no limit on purpose: only
  // a cancellation (105) or a failed read ends it early.
  virtual ResultCode WaitAxisStop(int axis, const CancelCallback& cancel) = 0;
};

// Blocks the calling thread; returns the first failing command's result unchanged.
class CAxisControllerHelper final : public IAxisControllerHelper {
 public:
  explicit CAxisControllerHelper(CMount* mount) : mount_(mount) {}
  ResultCode MoveTo(const double targets[2], const CancelCallback& cancel) override;
  ResultCode WaitAxisStop(int axis, const CancelCallback& cancel) override;

 private:
  CMount* mount_;
};

}  // namespace HV
