// Senders that move the mount onto a trail and stream it into the controller's point buffer:
// the absolute sender (one exchange per point, just in time, paced by the free-slot count of each
// reply) over its point link CAbsoluteTrailPointMount, and the differential sender (a start
// position, then blocks of 16-bit step differences with a checksum, then the start time). Each
// lives for one Send on the trail task's worker thread and blocks it; every long wait ends on cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/async_task.h"
#include "core/clock.h"
#include "core/nullable.h"
#include "core/trail_points.h"

namespace HV {

class CHalvorn_ITrailPointsTracker;

using TrailProgressFn = std::function<void(TrailPointsProgress)>;

class ITrailPointsSender {
 public:
  virtual ~ITrailPointsSender() = default;
  // Slews to the trail and streams it; 0 when the whole trail ran (or none lay far enough
  // ahead), 105 when cancelled, a device code otherwise. progress may be empty.
  virtual int Send(const CTrailPoints& trail, CancelCallback cancel, TrailProgressFn progress) = 0;
};

// The point link of the absolute sender.
class IAbsoluteTrailPointMount {
 public:
  virtual ~IAbsoluteTrailPointMount() = default;
  // One point (with speeds when given): the controller's positions after it (also stored as the
  // mount's cached positions), its time in host ms and the free slots after it; outputs may be null.
  virtual int SendPoint(int64_t timeMs, const TrailPoint& position, const Nullable<TrailPoint>& speed,
                        TrailPoint* positionOut, int64_t* controllerTimeOut, int* freeOut) = 0;
  // The free slots, through a zero point at time 0 (which the controller does not queue).
  virtual int QueryFreeSpace(bool withSpeed, int* freeOut) = 0;
};

class CAbsoluteTrailPointMount final : public IAbsoluteTrailPointMount {
 public:
  explicit CAbsoluteTrailPointMount(CHalvorn_ITrailPointsTracker* tracker) : tracker_(tracker) {}
  int SendPoint(int64_t timeMs, const TrailPoint& position, const Nullable<TrailPoint>& speed,
                TrailPoint* positionOut, int64_t* controllerTimeOut, int* freeOut) override;
  int QueryFreeSpace(bool withSpeed, int* freeOut) override;

 private:
  CHalvorn_ITrailPointsTracker* tracker_;
};

class CAbsoluteTrailPointsSender final : public ITrailPointsSender {
 public:
  // Pause between the attempts of a free-slot query or a stop that got no reply.
  static constexpr unsigned long kRetryPauseMs = 50;

  // None owned.
  CAbsoluteTrailPointsSender(CHalvorn_ITrailPointsTracker* tracker,
                             IAbsoluteTrailPointMount* pointMount, IClock* clock)
      : tracker_(tracker), pointMount_(pointMount), clock_(clock) {}

  // Conversation retries 0 and position reads suspended while the points stream; both restored
  // however it ends, before the axes are stopped.
  int Send(const CTrailPoints& trail, CancelCallback cancel, TrailProgressFn progress) override;
  // Streams from startIndex while the buffer has room, then waits until the controller has run
  // through the buffer. Reaches the mount (for the aligner) only when progress is given.
  int SendAllPoints(const CTrailPoints& trail, unsigned int startIndex, CancelCallback cancel,
                    TrailProgressFn progress);

 private:
  CHalvorn_ITrailPointsTracker* tracker_;
  IAbsoluteTrailPointMount* pointMount_;
  IClock* clock_;
};

// Motor steps of every public point (axis 0, axis 1).
using TrailStepTable = std::vector<std::pair<int32_t, int32_t>>;

// A difference block for points [from, to): per point d0 then d1, each the low 16 bits least
// significant byte first, against the point before (point 0 itself for from 0); and its
// checksum, the XOR of (d1 << 16 | d0) over the points.
struct TrailDifferenceBlock {
  std::vector<uint8_t> bytes;
  uint32_t checksum = 0;
};
TrailDifferenceBlock BuildDifferenceBlock(const TrailStepTable& steps, int from, int to);

class CDifferentialTrailPointsSender final : public ITrailPointsSender {
 public:
  static constexpr int kUdpChunkLimit = 350;
  static constexpr int kChunkLimit = 16383;
  static constexpr unsigned long kStatusPollMs = 200;

  CDifferentialTrailPointsSender(CHalvorn_ITrailPointsTracker* tracker, IClock* clock)
      : tracker_(tracker), clock_(clock) {}

  int Send(const CTrailPoints& trail, CancelCallback cancel, TrailProgressFn progress) override;
  // Header (usual attempts) then block (one attempt) for points [from, to); from == to is the
  // free-slot query. headerAccepted (may be null) tells whether the header got through.
  int SendDifferences(const TrailStepTable& steps, int from, int to, bool* headerAccepted,
                      int* freeOut);
  TrailStepTable BuildStepTable(const CTrailPoints& trail) const;

 private:
  int WaitBothStopped(const CancelCallback& cancel);

  CHalvorn_ITrailPointsTracker* tracker_;
  IClock* clock_;
};

}  // namespace HV
