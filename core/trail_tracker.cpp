#include "core/trail_tracker.h"

#include <cmath>
#include <limits>

#include "core/bytes.h"
#include "core/mc_halvorn.h"
#include "core/trail_senders.h"
#include "platform/std/time_source.h"

namespace HV {

namespace {

constexpr uint8_t kTickFrequencyArgument = 0x06;
constexpr uint8_t kPrepareArgument = 0x03;
// Low 16 bits of controller time the device must never be set into: 0xD901-0xFFFF.
constexpr int64_t kTickLowLimit = 0xD900;
constexpr int64_t kTickSnapUp = 0xEC80;  // midpoint between 0xD900 and 0x10000
constexpr double kForbiddenTicks = 0x10000 - kTickLowLimit;  // 9984

bool AllUpperHex(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const uint8_t c = bytes[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

// ---- exchanges ----

int CHalvorn_ITrailPointsTracker::ExchangeSub(uint8_t sub, const std::vector<uint8_t>& data,
                                              std::vector<uint8_t>* reply) {
  return mount->Conv(CMC_Halvorn::MakeExtendedCommand(0, sub, data), reply);
}

int64_t CHalvorn_ITrailPointsTracker::MsToTicks(int64_t ms, uint32_t f) {
  return static_cast<int64_t>(static_cast<__int128>(ms) * f / 1000);
}

int64_t CHalvorn_ITrailPointsTracker::TicksToMs(int64_t ticks, uint32_t f) {
  const double h = ticks > 0 ? 0.5 : -0.5;
  const double ms = static_cast<double>(ticks) / (f * 0.001) + h;
  // Ticks from a reply near the ends of their range give ms beyond int64 at a low frequency.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (ms <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

int64_t CHalvorn_ITrailPointsTracker::SnapTicks(int64_t ticks) {
  const int64_t low = ticks & 0xFFFF;
  if (low <= kTickLowLimit) return ticks;
  const int64_t high = ticks & ~static_cast<int64_t>(0xFFFF);
  return low >= kTickSnapUp ? high + 0x10000 : high | kTickLowLimit;
}

int CHalvorn_ITrailPointsTracker::GetTickFrequency(uint32_t* f) {
  {
    std::lock_guard<std::mutex> lock(frequencyMutex_);
    if (tickFrequency_.HasValue()) {
      *f = tickFrequency_.Value();
      return kResultOk;
    }
  }
  std::vector<uint8_t> reply;
  const int r = ExchangeSub(kXGetTickFrequency, IntToHexBE(kTickFrequencyArgument, 1), &reply);
  if (r != kResultOk) return r;
  uint32_t value = 0;
  if (!CMC_Halvorn::DecodeHex32Reply(reply, &value)) return kResultRefused;
  // A clock that does not tick would make every time conversion divide by zero.
  if (value == 0) return kResultRefused;
  std::lock_guard<std::mutex> lock(frequencyMutex_);
  tickFrequency_ = value;
  *f = value;
  return kResultOk;
}

int CHalvorn_ITrailPointsTracker::MsToDeviceTicksHex(int64_t ms, std::vector<uint8_t>* out) {
  uint32_t f = 0;
  const int r = GetTickFrequency(&f);
  if (r != kResultOk) return r;
  *out = Int64ToHexBE(MsToTicks(ms, f), 8);
  return kResultOk;
}

int CHalvorn_ITrailPointsTracker::ReadPositionsAndTime(TrailPoint* positions, int64_t* ms) {
  std::vector<uint8_t> reply;
  int r = ExchangeSub(kXReadPositionsAndTime, IntToHexBE(0, 4), &reply);
  if (r != kResultOk) return r;
  if (reply.size() != 34 || !AllUpperHex(reply, 1, 33)) return kResultRefused;
  if (positions) {
    double a[2] = {0.0, 0.0};
    if (!mount->DecodeAxisPositions(SubBytes(reply, 1, 17), a)) return kResultRefused;
    *positions = {a[0], a[1]};
  }
  if (ms) {
    uint32_t f = 0;
    if ((r = GetTickFrequency(&f)) != kResultOk) return r;
    int64_t ticks = 0;
    if (!HexToInt64BE(SubBytes(reply, 17, 33), ticks)) return kResultRefused;
    *ms = TicksToMs(ticks, f);
  }
  return kResultOk;
}

int CHalvorn_ITrailPointsTracker::ReadDeviceTime(int64_t* ms) {
  return ReadPositionsAndTime(nullptr, ms);
}

int CHalvorn_ITrailPointsTracker::SetDeviceTime(int64_t ms) {
  uint32_t f = 0;
  int r = GetTickFrequency(&f);
  if (r != kResultOk) return r;
  const int64_t ticks = SnapTicks(MsToTicks(ms, f));
  r = ExchangeSub(kXSetDeviceTime, Int64ToHexBE(ticks, 8), nullptr);
  // A device that refuses the setting keeps counting on its own clock: not a failure.
  return r == kResultRefused ? kResultOk : r;
}

int CHalvorn_ITrailPointsTracker::SetDeviceTimeFromClock(IClock& clock, int64_t latencyMs,
                                                         int64_t* measuredMs,
                                                         const CancelCallback& cancel) {
  uint32_t f = 0;
  const int r = GetTickFrequency(&f);
  if (r != kResultOk) return r;
  const int64_t half = latencyMs / 2;
  int64_t t = clock.GetMs() + half;
  while ((MsToTicks(t, f) & 0xFFFF) > kTickLowLimit) {
    // 10 ms at 1 MHz, hours for a controller that reports a very low frequency.
    const int32_t wait = TruncToInt32(kForbiddenTicks / (f * 0.001));
    if (cancel.Sleep(static_cast<unsigned long>(wait > 0 ? wait : 0))) return kResultCancelled;
    t = clock.GetMs() + half;
  }
  // The exchange's duration, on the monotonic clock: a step of the system time is no latency.
  const int64_t before = plat::MonoMs();
  const int result = SetDeviceTime(t);
  if (measuredMs) *measuredMs = plat::MonoMs() - before;
  return result;
}

int CHalvorn_ITrailPointsTracker::SyncDeviceTime(IClock& clock) {
  return SyncDeviceTime(clock, CancelCallback{});
}

int CHalvorn_ITrailPointsTracker::SyncDeviceTime(IClock& clock, const CancelCallback& cancel) {
  int64_t measured = 0;
  const int r = SetDeviceTimeFromClock(clock, 0, &measured, cancel);
  if (r != kResultOk) return r;
  return SetDeviceTimeFromClock(clock, measured, nullptr, cancel);
}

int CHalvorn_ITrailPointsTracker::ExchangePositions(const TrailPoint& angles, TrailPoint* reply) {
  std::vector<uint8_t> data = IntToHexBE(protocol->AngleToSteps(0, angles.axis0), 4);
  AppendBytes(data, IntToHexBE(protocol->AngleToSteps(1, angles.axis1), 4));
  std::vector<uint8_t> answer;
  const int r = ExchangeSub(kXExchangePositions, data, &answer);
  if (r != kResultOk) return r;
  if (answer.size() != 19) return kResultRefused;
  int32_t steps[2] = {0, 0};
  if (!HexToIntBE(SubBytes(answer, 1, 9), steps[0]) ||
      !HexToIntBE(SubBytes(answer, 10, 18), steps[1]))
    return kResultRefused;
  if (reply) *reply = {protocol->StepsToAngle(0, steps[0]), protocol->StepsToAngle(1, steps[1])};
  return kResultOk;
}

int CHalvorn_ITrailPointsTracker::SetTrailStartTime(int64_t ms) {
  std::vector<uint8_t> t;
  const int r = MsToDeviceTicksHex(ms, &t);
  if (r != kResultOk) return r;
  return ExchangeSub(kXSetTrailStartTime, t, nullptr);
}

int CHalvorn_ITrailPointsTracker::PrepareDifferentialStream() {
  return ExchangeSub(kXPrepareDifferentialStream, IntToHexBE(kPrepareArgument, 1), nullptr);
}

int CHalvorn_ITrailPointsTracker::BeginDifferentialTrail(const TrailPoint& start,
                                                         uint32_t intervalUs) {
  std::vector<uint8_t> data = mount->EncodeAxisPosition(0, start.axis0);
  AppendBytes(data, mount->EncodeAxisPosition(1, start.axis1));
  AppendBytes(data, IntToHexBE(static_cast<int32_t>(intervalUs), 4));
  return ExchangeSub(kXBeginDifferentialTrail, data, nullptr);
}

// ---- the trail task ----

void CHalvorn_ITrailPointsTracker::StartTrackingTrailPoints(
    std::unique_ptr<ITrailPointsSource> source, std::function<void(long)> end,
    std::function<void(TrailPointsProgress)> progress) {
  mount->GetTaskManager().Start(std::make_unique<CTask_TrackTrailPoints>(
      this, std::move(source), std::move(end), std::move(progress)));
}

bool CHalvorn_ITrailPointsTracker::IsTrackingTrailPoints() {
  bool tracking = false;
  mount->GetTaskManager().VisitAxisTask(0, [&](CAxisMotionTask* task, Nullable<long>) {
    tracking = dynamic_cast<CTask_TrackTrailPoints*>(task) != nullptr;
  });
  return tracking;
}

CTask_TrackTrailPoints::CTask_TrackTrailPoints(CHalvorn_ITrailPointsTracker* tracker,
                                               std::unique_ptr<ITrailPointsSource> source,
                                               std::function<void(long)> end,
                                               std::function<void(TrailPointsProgress)> progress)
    : tracker_(tracker),
      source_(std::move(source)),
      end_(std::move(end)),
      progress_(std::move(progress)) {}

CTask_TrackTrailPoints::~CTask_TrackTrailPoints() = default;

TaskControlInfo CTask_TrackTrailPoints::GetControlInfo() const {
  TaskControlInfo info;
  info.axis0 = true;
  info.axis1 = true;
  info.runningStatus = kMotionTracking;
  info.endStatus = kMotionStopped;
  return info;
}

ResultCode CTask_TrackTrailPoints::TaskRun() {
  // The task's own copy: the flags below never reach the caller's trail.
  trail_ = source_->GetTrailPoints();
  CRealClock clock;
  if (IsCancelled()) return kResultCancelled;
  const CancelCallback cancel = MakeCancelCallback();
  const int r = tracker_->SyncDeviceTime(clock, cancel);
  if (r != kResultOk) return r;

  std::function<void(TrailPointsProgress)> forward;
  if (progress_) {
    // Each report carries copies: the task may be gone when the main thread runs it.
    forward = [this, callback = progress_](TrailPointsProgress p) {
      TaskPostOnMain([callback, p] { callback(p); }, false);
    };
  }
  trail_.guardPoints = UseAbsoluteTrailSender && SendTrailPointSpeeds;

  CDifferentialTrailPointsSender differential(tracker_, &clock);
  CAbsoluteTrailPointMount pointMount(tracker_);
  CAbsoluteTrailPointsSender absolute(tracker_, &pointMount, &clock);
  ITrailPointsSender& sender =
      UseAbsoluteTrailSender ? static_cast<ITrailPointsSender&>(absolute) : differential;
  return sender.Send(trail_, cancel, forward);
}

TaskContinuation CTask_TrackTrailPoints::TaskEnd(ResultCode result) {
  if (end_) {
    // Posted even after a cancel, so the caller always learns the outcome; a copy of the
    // callback travels, never the task.
    TaskPostOnMain([callback = end_, result] { callback(result); }, true);
  }
  return {};
}

}  // namespace HV
