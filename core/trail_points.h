// Trails: uniformly timed two-axis positions that the controller executes from its point buffer.
// CTrailPoints is a plain value (copied freely; any thread may use its own copy);
// TrailPointSchedule picks the point due at a host time; CTrailPointsSlewToHelper puts both axes
// on a point whose time still lies ahead. The helper blocks the calling thread (a task's worker).
#pragma once

#include <cstdint>
#include <vector>

#include "core/async_task.h"
#include "core/clock.h"
#include "core/nullable.h"

namespace HV {

class IAxisControllerHelper;

// Two axis angles in radians, in the mount's axis frame.
struct TrailPoint {
  double axis0 = 0.0;
  double axis1 = 0.0;
  bool operator==(const TrailPoint& o) const { return axis0 == o.axis0 && axis1 == o.axis1; }
};

// Stored point k is due at startMs + k intervals. With guard points the stored sequence holds one
// extra point before the first public point and two after the last, only so that every public
// point has a speed. Public point i is stored point i + 1 with guard points, i without.
class CTrailPoints {
 public:
  bool guardPoints = false;
  uint32_t intervalUs = 0;
  int64_t startMs = 0;  // host ms (IClock) of the first stored point
  std::vector<TrailPoint> points;

  // Public points: the stored count, less three with guard points (0 below three).
  uint32_t Count() const;
  // Host ms of public point 0, truncated.
  int64_t FirstPointTime() const;
  // Host ms of public point i: the first point's (truncated) time plus i intervals, truncated.
  int64_t PointTime(int i) const;
  // Public point i. Throws std::out_of_range past the stored points.
  TrailPoint Point(unsigned i) const;
  // Speed at public point i in rad/s, from the point before and the two after it. Throws
  // HV::Exception("No speed") without guard points.
  TrailPoint Speed(unsigned i) const;
};

// What streaming reports. Absolute sender: index = public index of the point just sent (first
// report: the start index), count = Count, positions as the controller replied and through the
// aligner. Differential sender: index = points sent so far, count = points of this run, no
// positions.
struct TrailPointsProgress {
  int32_t index = 0;
  int32_t count = 0;
  Nullable<TrailPoint> axisPosition;
  Nullable<TrailPoint> alignedPosition;
};

// Hands a trail to the tracker, which owns the source for the run. The trail must stay valid and
// unchanged while the source lives.
class ITrailPointsSource {
 public:
  virtual ~ITrailPointsSource() = default;
  virtual const CTrailPoints& GetTrailPoints() = 0;
};

struct DueTrailPoint {
  uint32_t index = 0;
  int64_t timeMs = 0;
};

// The point due at a host time, never one below nextIndex, so that no point goes out twice.
struct TrailPointSchedule {
  int64_t firstTimeMs = 0;
  uint32_t intervalUs = 0;
  uint32_t count = 0;
  uint32_t nextIndex = 0;

  // The point whose interval holds nowMs, or nextIndex when that is later; empty past the end.
  Nullable<DueTrailPoint> DuePoint(int64_t nowMs) const;
  // Records index as used. Throws HV::Exception("Used point already recorded") below nextIndex.
  void MarkUsed(uint32_t index);
};

class ITrailPointsSlewToHelper {
 public:
  virtual ~ITrailPointsSlewToHelper() = default;
  // Moves both axes onto the trail point due five seconds from now and checks that at least
  // leadMs remain before its time (otherwise moves on to a later point). startIndex receives the
  // point reached, or is cleared when no point lies far enough ahead (result 0). A failed or
  // cancelled move returns its code and leaves startIndex untouched.
  virtual int SlewTo(const CTrailPoints& trail, uint32_t leadMs, CancelCallback cancel,
                     Nullable<uint32_t>* startIndex) = 0;
};

class CTrailPointsSlewToHelper final : public ITrailPointsSlewToHelper {
 public:
  // Neither is owned.
  CTrailPointsSlewToHelper(IClock* clock, IAxisControllerHelper* mover)
      : clock_(clock), mover_(mover) {}
  int SlewTo(const CTrailPoints& trail, uint32_t leadMs, CancelCallback cancel,
             Nullable<uint32_t>* startIndex) override;

 private:
  IClock* clock_;
  IAxisControllerHelper* mover_;
};

// The lead both senders ask of the slew: streaming starts at least this long before the point.
inline constexpr uint32_t kTrailSlewLeadMs = 3000;

// x truncated toward zero into int32, saturating (NaN gives 0).
int32_t TruncToInt32(double x);

}  // namespace HV
