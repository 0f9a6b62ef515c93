// The mount as an alt-azimuth tracker: CAzMount installs the alt-azimuth aligner and starts,
// stops and inspects tracking; CTask_AZTracking records where the mount points and every 5 s sets
// both axis speeds to the model's tracking speeds plus a bounded correction. The mount's
// operations run on the caller's thread (the queries under the task manager's lock); the task
// runs on its own worker thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/astro_math.h"
#include "core/mount.h"

namespace HV {

// An outside source of the tracked target; nothing in the console creates one.
class ITrackingAssist {
 public:
  virtual ~ITrackingAssist() = default;
  virtual void Reserved() = 0;
  // Azimuth and altitude of the target, radians.
  virtual AnglePair GetTargetAzAlt() = 0;
  virtual int GetRateKind() = 0;
};

// The rate of a rate kind (sidereal, lunar, solar) in rad/s; 0 for any other kind.
double TrackingRateOfKind(int kind);

class CAzMount : public virtual CMount {
 public:
  // Installs a CAlignerAz bound to the mount's pitch limit.
  CAzMount();
  // Stops the motion tasks, then deletes the tracking assist and the aligner.
  ~CAzMount() override;

  int ReservedQuery2() override { return 0; }
  // Tracking at the assist's rate kind when one is set, else at the mount's.
  void StartTracking() override;
  // A stop task for axis 0, then one for axis 1.
  void StopTracking() override;
  void ApplyTrackWhenStopped() override;
  void ClearTrackingAssist() override;
  // The rate kind of the tracking task driving axis 0; empty when another task or none drives it.
  Nullable<int> GetTrackingState() override;
  // True when the other axis is stopped, tracking or has no status.
  bool ShouldTrackWhenAxisStopsSlewing(AXISID axis) override;

 protected:
  std::unique_ptr<ITrackingAssist> trackingAssist_;
};

class CTask_AZTracking final : public CAxisMotionTask {
 public:
  static constexpr int64_t kUpdatePeriodMs = 5000;
  static constexpr int64_t kRetryWaitMs = 500;
  static constexpr double kProportionalGain = 0.03;  // per second
  static constexpr double kCorrectionLimit = 0.05;   // of each axis' base speed
  static constexpr double kReRecordDistance = 0.05235987755982988;  // 3 degrees

  CTask_AZTracking(CMount* mount, IAxisProtocol* protocol, int rateKind,
                   ITrackingAssist* assist, double rate);
  TaskControlInfo GetControlInfo() const override;
  ResultCode TaskRun() override;  // 0 or 105
  TaskContinuation TaskEnd(ResultCode result) override;

  int RateKind() const { return rateKind_; }
  double Rate() const { return rate_; }

 private:
  ResultCode RecordTarget();
  ResultCode UpdateSpeeds();
  ResultCode ComputeSpeeds(double speeds[2]);

  CMount* mount_;
  IAxisProtocol* protocol_;
  int rateKind_;
  ITrackingAssist* assist_;
  double rate_;
  double targetHourAngle_ = 0.0;
  double targetDeclination_ = 0.0;
  int64_t targetTime_ = 0;      // ticks
  int64_t lastUpdateTime_ = 0;  // ticks
  double integral_[2] = {0.0, 0.0};
  double previousError_[2] = {0.0, 0.0};
  bool previousErrorPresent_ = false;
  double integralGain_ = 0.0;
  double derivativeGain_ = 0.0;
};

}  // namespace HV
