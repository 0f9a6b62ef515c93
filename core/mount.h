// The generic two-axis mount the rest of the program drives: its motion-task manager, its
// aligner, the settings the device learns only by command and the values cached from the device
// (axis positions, status words). Concrete mounts supply the command protocol, the per-axis motion
// interface and tracking. Initialize runs on the connecting thread; position reads, slews and stops
// may come from any thread; the cached values are atomics or read under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/astro_math.h"
#include "core/async_task.h"
#include "core/axis_motion_task.h"
#include "core/nullable.h"
#include "core/star_alignment.h"

namespace HV {

class CPAECore;
class ITrailPointsTracker;

// Axis identifier: 0 = first axis (command digit '1'), 1 = second axis (digit '2').
using AXISID = int;

// Result of every device operation.
using ResultCode = int;
inline constexpr ResultCode kResultOk = 0;
inline constexpr ResultCode kResultRefused = 4;       // refused or malformed reply
inline constexpr ResultCode kResultNoReply0 = 100;    // no reply, first axis
inline constexpr ResultCode kResultNoReply1 = 101;    // no reply, any other axis
inline constexpr ResultCode kResultNotSupported = 300;

// Bits of an axis status word.
inline constexpr int32_t kAxisStopped = 0x01;
inline constexpr int32_t kAxisSlewRunning = 0x02;
inline constexpr int32_t kAxisGotoRunning = 0x04;
inline constexpr int32_t kAxisForward = 0x08;
inline constexpr int32_t kAxisHighSpeed = 0x10;
inline constexpr int32_t kAxisNotInitialised = 0x20;

// A setting the device learns only through a command: applying sends it and, when the device
// accepted it, sets `applied`.
template <typename T>
struct PendingSetting {
  bool hasValue = false;
  bool applied = false;
  T value{};
};

// The connect sequence of a concrete mount.
class CProtocol {
 public:
  virtual ~CProtocol() = default;
  virtual int Initialize() = 0;
};

// Per-axis motion commands without the command language. Axis 0 or 1. Each call is one or more
// conversations; the cached position and status word of the mount are written here.
class IAxisProtocol {
 public:
  virtual ~IAxisProtocol() = default;
  // Refreshes the mount's cached position of the axis (radians, axis coordinates).
  virtual int ReadPosition(int axis) = 0;
  // Refreshes the axis' status word.
  virtual int ReadStatus(int axis) = 0;
  // Runs the axis continuously at the signed speed, stopping it and changing its motion mode
  // first where needed; returns once the device accepted the speed; 105 when cancelled.
  virtual int SetAxisSpeed(int axis, double radiansPerSecond, CancelCallback& cancel) = 0;
  // Starts a goto to an absolute axis angle and returns without waiting.
  virtual int GotoTarget(int axis, double radians) = 0;
  // Tells the axis to stop and returns without waiting.
  virtual int StopAxis(int axis) = 0;
  // Stops axes 0 and 1 and waits until both report stopped. The wait has no limit on purpose:
  // it polls until both stand, and only a cancellation (105) or a failed command ends it early.
  virtual int StopBothAndWait(CancelCallback& cancel) = 0;
};

class CMount {
 public:
  // Default values of the settings.
  static constexpr double kDefaultGuideRate = 3.646057922610703e-05;  // 0.5 x sidereal
  static constexpr double kDefaultBacklashSpeed = 0.0046669541409417;  // 64 x sidereal
  static constexpr double kDefaultPitchMax = 1.3089969389957472;       // 75 degrees
  static constexpr double kDefaultAngleSetting0 = 0.0005817764173314432;  // 2 arc-minutes

  CMount();
  // Cancels and joins every motion task before anything else of the mount goes away (a derived
  // mount whose tasks use its own parts calls StopMotionTasks from its own destructor first).
  virtual ~CMount();
  CMount(const CMount&) = delete;
  CMount& operator=(const CMount&) = delete;

  virtual int ReservedQuery1() { return 0; }
  virtual int ReservedQuery2() = 0;
  virtual CProtocol* GetProtocol() = 0;
  virtual IAxisProtocol* GetAxisProtocol() = 0;
  // The trail-point tracker of the mount; null where the mount has none.
  virtual ITrailPointsTracker* GetTrailPointsTracker() = 0;
  // Stores the cached position and answers 0 (the motor-controller mount tells the device).
  virtual int SetAxisPosition(AXISID axis, double radians);
  virtual int ApplyFeatureSwitch(AXISID axis);  // 300
  virtual int ApplyOutputLevel();               // 300
  virtual int SetOutputSwitch(bool on);         // 300
  virtual int ApplyGuideRate(AXISID axis);      // 300
  virtual bool SupportsControllerOptions() { return false; }
  virtual double GetGuideRateError() { return 0.0; }
  virtual void ApplyTrackWhenStopped() = 0;
  virtual void ClearTrackingAssist() = 0;
  // The rate kind of the tracking task driving axis 0, empty when none.
  virtual Nullable<int> GetTrackingState() = 0;
  virtual void StartTracking() = 0;
  virtual void StopTracking() = 0;
  virtual bool ShouldTrackWhenAxisStopsSlewing(AXISID axis) = 0;

  // The connect sequence, then the status of both axes (marking stopped ones in the manager).
  int Initialize();
  // ReadPosition, then the cached position whatever the result.
  int GetAxisPosition(AXISID axis, double& radians);
  // Both positions with cancellation checks; the first non-zero code ends it.
  int GetAxisPositions(double radians[2], CancelCallback& cancel);
  // Both positions through the aligner (error terms on): apparent hour angle and declination.
  int GetAlignedPosition(U_ASTRO_COORD& out);

  // Manual motion through motion tasks (defined with the tasks): a slew of at least a millionth
  // of the sidereal rate starts a slew task, anything smaller (or NaN) stops the axis.
  void SlewAxis(AXISID axis, double radiansPerSecond);
  void StopAxis(AXISID axis);
  void RetryStopAxis(AXISID axis);
  void SetTrackWhenStopped(bool on);
  bool GetTrackWhenStopped() const { return trackWhenStopped.load(); }

  // Cancels and joins every motion task (idempotent).
  void StopMotionTasks();

  CAxisMotionTaskManager& GetTaskManager() { return taskManager; }

  // --- cached device values (any thread) ---
  double GetCachedPosition(int axis) const { return axisPosition[Idx(axis)].load(); }
  void SetCachedPosition(int axis, double radians) { axisPosition[Idx(axis)].store(radians); }
  int32_t GetAxisStatus(int axis) const { return axisStatus[Idx(axis)].load(); }
  void SetAxisStatus(int axis, int32_t word) { axisStatus[Idx(axis)].store(word); }
  void SetAxisStatusBits(int axis, int32_t bits, bool on) {
    if (on) axisStatus[Idx(axis)].fetch_or(bits);
    else axisStatus[Idx(axis)].fetch_and(~bits);
  }
  Nullable<double> GetLastSpeed(int axis) const {
    std::lock_guard<std::mutex> lock(speedMutex_);
    return lastSpeed_[Idx(axis)];
  }
  void SetLastSpeed(int axis, Nullable<double> speed) {
    std::lock_guard<std::mutex> lock(speedMutex_);
    lastSpeed_[Idx(axis)] = speed;
  }
  bool GetLastDirection(int axis) const { return lastDirection[Idx(axis)].load(); }
  void SetLastDirection(int axis, bool forward) { lastDirection[Idx(axis)].store(forward); }

  // Axis index 0 for 0, 1 for anything else (as the command digit).
  static int Idx(int axis) { return axis == 0 ? 0 : 1; }

  // --- fields ---
  CAxisMotionTaskManager taskManager;
  std::shared_ptr<CAligner> aligner;
  std::unique_ptr<CPAECore> paeCore;  // nothing attaches one
  int32_t modeValue = -1;
  bool singleAxis = false;
  std::atomic<uint8_t> capabilityFlags{0};
  std::atomic<double> axisPosition[2] = {0.0, 0.0};
  std::atomic<int32_t> axisStatus[2] = {kAxisStopped, kAxisStopped};
  PendingSetting<double> guideRate[2] = {{true, false, kDefaultGuideRate},
                                         {true, false, kDefaultGuideRate}};
  PendingSetting<bool> featureSwitch[2] = {{true, false, true}, {true, false, true}};
  PendingSetting<double> outputLevel{true, false, 0.0};
  int32_t trackingRateKind = RATE_SIDEREAL;
  std::atomic<double> speedMultiplier{1.0};
  std::atomic<bool> lastDirection[2] = {true, true};
  double backlash[2] = {0.0, 0.0};
  bool backlashCompensationOn = true;
  double backlashCompensationSpeed = kDefaultBacklashSpeed;
  PITCH_LIMIT pitchLimit{0.0, kDefaultPitchMax};
  std::atomic<double> angleSetting[4] = {kDefaultAngleSetting0, 0.0, 0.0, 0.0};
  std::atomic<bool> trackWhenStopped{false};

 private:
  mutable std::mutex speedMutex_;  // guards lastSpeed_ only; innermost
  Nullable<double> lastSpeed_[2];
};

}  // namespace HV
