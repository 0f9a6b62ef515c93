// The controller clock and the trail the host hands the device: absolute points queued in time
// order (a straight segment to each), or a difference stream begun at a point, armed, and fed in
// checksummed blocks after a header, drained one interval at a time from its start time. It
// works out where both axes are due; the device model decides when the trail drives them and
// takes them back at its end. Not thread-safe: used under the simulator's model mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "sim/device_model.h"

namespace tracker_sim {

class Trail {
 public:
  // Reads the constants (tick frequency, buffer slots) of the device model it belongs to, as they
  // are at each call.
  explicit Trail(const DeviceConstants& k) : k_(k) {}

  // ---- controller clock: c = c0 + (sim - t0) * f / 1000
  double TicksAt(int64_t sim) const;
  int64_t TicksNow(int64_t simNow) const;   // whole ticks, kept in range
  void SetClock(int64_t ticks, int64_t simNow) {
    clockC0_ = ticks;
    clockT0_ = simNow;
  }

  // ---- buffer
  int Capacity() const { return k_.bufferSlots; }
  int Free() const;
  bool FullBuffer() const { return fullBuffer_; }   // fault: reports no free slot, takes no point
  void SetFullBuffer(bool full) { fullBuffer_ = full; }

  TrailRun Run() const { return run_; }
  bool StreamBegun() const { return streamBegun_; }
  bool StreamArmed() const { return streamArmed_; }

  // ---- absolute points
  // Queues a point (a point at the same time replaces it). True when this starts a point run: the
  // device model then hands both axes over. `pos`: where the axes stand now.
  bool QueuePoint(const TrailPoint& p, const double pos[2], int64_t simNow);

  // ---- difference stream
  // Begins a stream at q0 with its interval: no differences, no header, no start time, not armed.
  void BeginStream(int32_t q0a, int32_t q0b, uint32_t intervalUs);
  // Arms the begun stream: from now on it is the run (the device model hands both axes over).
  void ArmStream();
  void SetStartTicks(int64_t ticks) { startTicks_ = ticks; }
  // A header for a block of n > 0 differences with checksum c, pending from real time realNow.
  void SetHeader(uint16_t n, uint32_t c, int64_t realNow);
  // > 0 while a header waits for its block of that many bytes.
  size_t PendingBlockBytes() const { return pendingN_ ? static_cast<size_t>(*pendingN_) * 4 : 0; }
  // Drops a header pending for `expiryMs` of real time or longer.
  void ExpireHeader(int64_t realNow, int64_t expiryMs);
  enum class BlockResult { Ignored, ChecksumMismatch, Refused, Accepted };
  // The raw block of the pending header: checked against its checksum, queued when armed and
  // room is left.
  BlockResult TakeBlock(const Bytes& block);

  // ---- running
  // The slope of the running segment, steps per second, per axis.
  void Velocity(double v[2]) const;
  struct Step {
    bool moves = false;   // the axes are due at `pos`
    double pos[2] = {0, 0};
    bool ended = false;   // the run is over (last point reached, the stream drained or underrun)
  };
  // Where the axes are due at simNow; `pos`: where they stand.
  Step Advance(int64_t simNow, const double pos[2]);
  // Ends whatever trail there is: points, differences, header, stream and start time.
  void Clear();
  // A power cycle: no trail, and the controller clock restarts at 0.
  void PowerCycle(int64_t simNow);

  TrailState State(int64_t simNow) const;

 private:
  double StreamPointTicks(int64_t j) const;

  const DeviceConstants& k_;
  int64_t clockC0_ = 0;
  int64_t clockT0_ = 0;
  TrailRun run_ = TrailRun::None;
  std::deque<TrailPoint> points_;
  double segFrom_[2] = {0, 0};
  double segFromTicks_ = 0;
  bool streamBegun_ = false, streamArmed_ = false;
  int32_t q0_[2] = {0, 0};
  uint32_t intervalUs_ = 0;
  std::optional<int64_t> startTicks_;
  std::deque<std::pair<int16_t, int16_t>> diffs_;
  bool streamStarted_ = false;
  int64_t reached_ = 0;
  double qCur_[2] = {0, 0};
  double fromPos_[2] = {0, 0};
  double fromTicks_ = 0;
  std::optional<uint16_t> pendingN_;
  uint32_t pendingC_ = 0;
  int64_t pendingSinceReal_ = 0;
  bool fullBuffer_ = false;
};

}  // namespace tracker_sim
