// The mount's entry point for trail streaming on the motor controller: the extended 'X' exchanges
// (tick frequency, controller clock, positions, stream set-up), the start of the trail task and
// the task itself (CTask_TrackTrailPoints), which syncs the controller clock, streams the trail on
// its own worker thread and posts progress and its end to the main thread. Every exchange is one
// conversation under the conversation mutex, so any thread may call; the task calls from its worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/async_task.h"
#include "core/axis_motion_task.h"
#include "core/clock.h"
#include "core/nullable.h"
#include "core/trail_points.h"

namespace HV {

class CMC_Halvorn;
class CProtocolHalvorn;

// Streaming with one exchange per point (true) or with blocks of differences (false).
inline constexpr bool UseAbsoluteTrailSender = true;
// Send a speed with every point (needs guard points).
inline constexpr bool SendTrailPointSpeeds = false;

// Extended sub-commands of the trail family.
inline constexpr uint8_t kXGetTickFrequency = 0x00;
inline constexpr uint8_t kXPrepareDifferentialStream = 0x05;
inline constexpr uint8_t kXBeginDifferentialTrail = 0x07;
inline constexpr uint8_t kXSendDifferences = 0x08;
inline constexpr uint8_t kXExchangePositions = 0x0A;
inline constexpr uint8_t kXSetDeviceTime = 0x0B;
inline constexpr uint8_t kXSetTrailStartTime = 0x0C;
inline constexpr uint8_t kXSendPointWithSpeeds = 0x0D;
inline constexpr uint8_t kXSendPoint = 0x0E;
inline constexpr uint8_t kXReadPositionsAndTime = 0x0F;

class ITrailPointsTracker {
 public:
  // Starts a trail task (owning the source) with the mount's task manager, which stops whatever
  // drives either axis. Both callbacks run on the main thread and may be empty.
  virtual void StartTrackingTrailPoints(std::unique_ptr<ITrailPointsSource> source,
                                        std::function<void(long)> end,
                                        std::function<void(TrailPointsProgress)> progress) = 0;
  // Whether a trail task drives axis 0. Any thread.
  virtual bool IsTrackingTrailPoints() = 0;
  virtual int ExchangePositions(const TrailPoint& angles, TrailPoint* reply) = 0;
  virtual int ReadDeviceTime(int64_t* ms) = 0;
  // Sets the controller clock to the clock's time (twice, the second leading by half the
  // measured exchange). Not cancellable.
  virtual int SyncDeviceTime(IClock& clock) = 0;
  virtual ~ITrailPointsTracker() = default;
};

class CHalvorn_ITrailPointsTracker final : public ITrailPointsTracker {
 public:
  CHalvorn_ITrailPointsTracker(CProtocolHalvorn* protocolPart, CMC_Halvorn* owner)
      : protocol(protocolPart), mount(owner) {}

  void StartTrackingTrailPoints(std::unique_ptr<ITrailPointsSource> source,
                                std::function<void(long)> end,
                                std::function<void(TrailPointsProgress)> progress) override;
  bool IsTrackingTrailPoints() override;
  int ExchangePositions(const TrailPoint& angles, TrailPoint* reply) override;
  int ReadDeviceTime(int64_t* ms) override;
  int SyncDeviceTime(IClock& clock) override;
  // As above; the wait out of the forbidden window ends on cancel (105).
  int SyncDeviceTime(IClock& clock, const CancelCallback& cancel);

  // Positions (axis angles) and controller time in host ms; either may be null.
  int ReadPositionsAndTime(TrailPoint* positions, int64_t* ms);
  // The cached frequency, or asked once and kept.
  int GetTickFrequency(uint32_t* f);
  // Sets the controller clock to ms, snapping ticks whose low 16 bits lie in 0xD901-0xFFFF; a
  // refusal counts as success.
  int SetDeviceTime(int64_t ms);
  // Waits (the time of 9984 ticks at a time; 105 when cancelled meanwhile) until the ticks of now
  // plus half the latency need no snap, then sets them; measuredMs receives the exchange's
  // duration on the monotonic clock.
  int SetDeviceTimeFromClock(IClock& clock, int64_t latencyMs, int64_t* measuredMs,
                             const CancelCallback& cancel);
  int SetTrailStartTime(int64_t ms);
  int PrepareDifferentialStream();
  int BeginDifferentialTrail(const TrailPoint& start, uint32_t intervalUs);
  // The 16 upper-case hex digits of the controller ticks of host time ms.
  int MsToDeviceTicksHex(int64_t ms, std::vector<uint8_t>* out);

  // trunc(ms / 1000 x f), exactly.
  static int64_t MsToTicks(int64_t ms, uint32_t f);
  // Ticks to host ms, halves away from zero, saturated to the int64 range.
  static int64_t TicksToMs(int64_t ticks, uint32_t f);
  // The tick value SetDeviceTime sends for ticks.
  static int64_t SnapTicks(int64_t ticks);

  CProtocolHalvorn* const protocol;
  CMC_Halvorn* const mount;

 private:
  int ExchangeSub(uint8_t sub, const std::vector<uint8_t>& data, std::vector<uint8_t>* reply);

  std::mutex frequencyMutex_;  // guards tickFrequency_; innermost
  Nullable<uint32_t> tickFrequency_;
};

// One streaming run on its own worker: syncs the controller clock, streams a copy of the trail
// with the chosen sender, and posts progress (dropped once cancelled) and the end (always) to the
// main thread. Drives both axes; tracking while it runs, stopped after a successful end.
class CTask_TrackTrailPoints final : public CAxisMotionTask {
 public:
  CTask_TrackTrailPoints(CHalvorn_ITrailPointsTracker* tracker,
                         std::unique_ptr<ITrailPointsSource> source, std::function<void(long)> end,
                         std::function<void(TrailPointsProgress)> progress);
  ~CTask_TrackTrailPoints() override;

  TaskControlInfo GetControlInfo() const override;
  ResultCode TaskRun() override;
  TaskContinuation TaskEnd(ResultCode result) override;

 private:
  CHalvorn_ITrailPointsTracker* tracker_;
  std::unique_ptr<ITrailPointsSource> source_;
  CTrailPoints trail_;  // the task's own copy; the caller's trail is never changed
  std::function<void(long)> end_;
  std::function<void(TrailPointsProgress)> progress_;
};

}  // namespace HV
