// The tracker's mount: the motor-controller command channel (CMC_Halvorn) and the alt-azimuth
// tracker (CAzMount) over one shared CMount, with the serial RTS/CTS handshake around every
// conversation attempt. Built by the device object for each connection; threading as its parts.
#pragma once

#include "core/az_mount.h"
#include "core/mc_halvorn.h"
#include "core/trail_tracker.h"

namespace HV {

class CMountHalvornAz final : public CMC_Halvorn, public CAzMount {
 public:
  static constexpr double kAngleSetting0 = 0.0014544410433286077;  // 5 arc-minutes
  static constexpr double kAngleSetting1 = 0.01308996938995747;    // 0.75 degree

  CMountHalvornAz();
  // Motion tasks are cancelled and joined first; then the tracking assist, the link, the
  // pointing-correction core and the aligner go, and the task manager last.
  ~CMountHalvornAz() override;

  // The trail-point tracker on this mount's command channel.
  ITrailPointsTracker* GetTrailPointsTracker() override { return &trailTracker; }
  // The tracker's axis angle is its motor angle.
  double AxisToMotorAngle(int, double radians) override { return radians; }
  double MotorToAxisAngle(int, double radians) override { return radians; }

  // Its tasks are joined by the destructor before it goes.
  CHalvorn_ITrailPointsTracker trailTracker{&protocol, this};

 protected:
  // Serial links only: unless CTS is ignored, wait for CTS low (three reads, 10 ms apart; still
  // high skips the attempt), then raise RTS. On other links every attempt runs.
  bool BeginAttempt() override;
  // Serial links only: drop RTS.
  void EndAttempt() override;
};

}  // namespace HV
