#include "core/trail_senders.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>

#include "core/axis_motion_task.h"
#include "core/bytes.h"
#include "core/mc_halvorn.h"
#include "core/motion_tasks.h"
#include "core/trace.h"
#include "core/trail_tracker.h"
#include "platform/std/time_source.h"

namespace HV {

namespace {

constexpr size_t kDurationSamples = 4;
constexpr double kFullBufferPauseIntervals = 1.5;
constexpr double kRefillMark = 0.7;  // top the queue up when it falls below this share
constexpr int kChunkAttempts = 3;

bool IsUdp(CMC_Halvorn* m) { return dynamic_cast<IUDPStreamComm*>(m->stream.get()) != nullptr; }

unsigned long PauseMs(double ms) {
  const int32_t v = TruncToInt32(ms);
  return v > 0 ? static_cast<unsigned long>(v) : 0;
}

// Sets the conversation's retries for a scope and puts the previous value back.
class ScopedRetries {
 public:
  ScopedRetries(CMC_Halvorn* m, int32_t value) : m_(m), saved_(m->retries.load()) {
    m_->retries = value;
  }
  ~ScopedRetries() { m_->retries = saved_; }
  ScopedRetries(const ScopedRetries&) = delete;
  ScopedRetries& operator=(const ScopedRetries&) = delete;

 private:
  CMC_Halvorn* m_;
  int32_t saved_;
};

}  // namespace

// ---- CAbsoluteTrailPointMount ----

int CAbsoluteTrailPointMount::SendPoint(int64_t timeMs, const TrailPoint& position,
                                        const Nullable<TrailPoint>& speed, TrailPoint* positionOut,
                                        int64_t* controllerTimeOut, int* freeOut) {
  CMC_Halvorn* const m = tracker_->mount;
  std::vector<uint8_t> data;
  int r = tracker_->MsToDeviceTicksHex(timeMs, &data);
  if (r != kResultOk) return r;
  AppendBytes(data, m->EncodeAxisPosition(0, position.axis0));
  AppendBytes(data, m->EncodeAxisPosition(1, position.axis1));
  if (speed.HasValue()) {
    AppendBytes(data, m->EncodeAxisSpeed(0, speed.Value().axis0));
    AppendBytes(data, m->EncodeAxisSpeed(1, speed.Value().axis1));
  }
  const uint8_t sub = speed.HasValue() ? kXSendPointWithSpeeds : kXSendPoint;
  std::vector<uint8_t> reply;
  r = m->Conv(CMC_Halvorn::MakeExtendedCommand(0, sub, data), &reply);
  if (r != kResultOk) return r;
  if (reply.size() != 38) return kResultRefused;
  for (size_t i = 1; i < 37; ++i) {
    const uint8_t c = reply[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return kResultRefused;
  }
  double a[2] = {0.0, 0.0};
  if (!m->DecodeAxisPositions(SubBytes(reply, 1, 17), a)) return kResultRefused;
  m->SetCachedPosition(0, a[0]);
  m->SetCachedPosition(1, a[1]);
  if (positionOut) *positionOut = {a[0], a[1]};
  if (controllerTimeOut) {
    uint32_t f = 0;
    if ((r = tracker_->GetTickFrequency(&f)) != kResultOk) return r;
    int64_t ticks = 0;
    if (!HexToInt64BE(SubBytes(reply, 17, 33), ticks)) return kResultRefused;
    *controllerTimeOut = CHalvorn_ITrailPointsTracker::TicksToMs(ticks, f);
  }
  if (freeOut) {
    int32_t free = 0;
    if (!HexToIntBE(SubBytes(reply, 33, 37), free)) return kResultRefused;
    *freeOut = free & 0xFFFF;
  }
  return kResultOk;
}

int CAbsoluteTrailPointMount::QueryFreeSpace(bool withSpeed, int* freeOut) {
  Nullable<TrailPoint> speed;
  if (withSpeed) speed = TrailPoint{};
  return SendPoint(0, TrailPoint{}, speed, nullptr, nullptr, freeOut);
}

// ---- CAbsoluteTrailPointsSender ----

int CAbsoluteTrailPointsSender::Send(const CTrailPoints& trail, CancelCallback cancel,
                                     TrailProgressFn progress) {
  CMC_Halvorn* const m = tracker_->mount;
  IAxisProtocol* const axes = m->GetAxisProtocol();
  CAxisControllerHelper mover(m);
  CTrailPointsSlewToHelper slew(clock_, &mover);
  Nullable<uint32_t> start;
  int r = slew.SlewTo(trail, kTrailSlewLeadMs, cancel, &start);
  if (r != kResultOk) return r;
  if (!start.HasValue()) return kResultOk;
  if (progress)
    progress({static_cast<int32_t>(start.Value()), static_cast<int32_t>(trail.Count()), {}, {}});

  {
    // Other threads' exchanges get one attempt and their position reads answer at once while the
    // points stream; both come back however the run ends.
    struct SuspendReads {
      CMC_Halvorn* m;
      bool saved;
      ~SuspendReads() { m->positionReadsSuspended = saved; }
    } reads{m, m->positionReadsSuspended.load()};
    ScopedRetries retries(m, 0);
    m->positionReadsSuspended = true;
    r = SendAllPoints(trail, start.Value(), cancel, progress);
  }
  if (r != kResultOk) return r;

  const RetryRecord retry{kRetryPauseMs, cancel};
  r = RetryUntilDone(retry, [axes] { return axes->StopAxis(0); });
  if (r != kResultOk) return r;
  return RetryUntilDone(retry, [axes] { return axes->StopAxis(1); });
}

int CAbsoluteTrailPointsSender::SendAllPoints(const CTrailPoints& trail, unsigned int startIndex,
                                              CancelCallback cancel, TrailProgressFn progress) {
  const bool withSpeed = trail.guardPoints;
  const RetryRecord retry{kRetryPauseMs, cancel};
  auto query = [&](int* free) {
    return RetryUntilDone(retry, [&] { return pointMount_->QueryFreeSpace(withSpeed, free); });
  };

  int f0 = 0;
  int r = query(&f0);
  if (r != kResultOk) return r;
  int free = f0;
  bool haveFree = true;
  std::deque<double> durations;
  TrailPointSchedule schedule{trail.FirstPointTime(), trail.intervalUs, trail.Count(), startIndex};
  const double intervalMs = trail.intervalUs / 1000.0;
  const unsigned long fullPause = PauseMs(intervalMs * kFullBufferPauseIntervals);
  bool sentBefore = false;
  int64_t lastTime = 0;

  for (;;) {
    double margin = 0.0;
    if (!durations.empty())
      margin = 2.0 * std::accumulate(durations.begin(), durations.end(), 0.0) /
               static_cast<double>(durations.size());
    const Nullable<DueTrailPoint> due =
        schedule.DuePoint(static_cast<int64_t>(static_cast<double>(clock_->GetMs()) + margin));
    if (!due.HasValue()) break;

    if (!haveFree || free <= 0) {
      // The buffer is full: wait 1.5 intervals between queries until it has room again.
      if (haveFree) {
        if (cancel.Sleep(fullPause)) return kResultCancelled;
        haveFree = false;
      }
      for (;;) {
        if ((r = query(&free)) != kResultOk) return r;
        Trace("Send: read free space: %d", free);
        haveFree = true;
        if (free > 0) break;
        if (cancel.Sleep(fullPause)) return kResultCancelled;
      }
      continue;  // a new due point for the new time
    }

    const DueTrailPoint point = due.Value();
    schedule.MarkUsed(point.index);
    if (cancel.IsCancelled()) return kResultCancelled;
    Nullable<TrailPoint> speed;
    if (trail.guardPoints) speed = trail.Speed(point.index);
    // The exchange's duration on the monotonic clock: a step of the system time is no delay.
    const int64_t noted = plat::MonoMs();
    TrailPoint position;
    int freeAfter = 0;
    r = pointMount_->SendPoint(point.timeMs, trail.Point(point.index), speed, &position, nullptr,
                               &freeAfter);
    if (r == kResultNoReply0 || r == kResultNoReply1) {
      Trace("Send: new point: timeout. Skip point");
      continue;
    }
    if (r != kResultOk) return r;
    const double duration = static_cast<double>(plat::MonoMs() - noted);
    if (durations.empty()) {
      durations.assign(kDurationSamples, duration);
    } else {
      durations.pop_front();
      durations.push_back(duration);
    }
    free = freeAfter;
    if (progress) {
      TrailPointsProgress p;
      p.index = static_cast<int32_t>(point.index);
      p.count = static_cast<int32_t>(trail.Count());
      p.axisPosition = position;
      if (const std::shared_ptr<CAligner> aligner = tracker_->mount->aligner) {
        const double axis[2] = {position.axis0, position.axis1};
        double sky[2] = {0.0, 0.0};
        aligner->AxisToSky(axis, sky, true);
        p.alignedPosition = TrailPoint{sky[0], sky[1]};
      }
      progress(p);
    }
    if (sentBefore)
      Trace("Send: new point: Index: %d Millisec since last point: %lld Free space afterwards: %d",
            static_cast<int>(point.index), static_cast<long long>(point.timeMs - lastTime), free);
    sentBefore = true;
    lastTime = point.timeMs;
    haveFree = true;
  }

  // No point is due any more: wait until the controller has run through its buffer.
  for (;;) {
    int now = 0;
    if ((r = query(&now)) != kResultOk) return r;
    if (now >= f0 - 1) return kResultOk;
    if (cancel.Sleep(PauseMs(intervalMs * (f0 - now)))) return kResultCancelled;
  }
}

// ---- differences ----

TrailDifferenceBlock BuildDifferenceBlock(const TrailStepTable& steps, int from, int to) {
  TrailDifferenceBlock block;
  for (int k = from; k < to; ++k) {
    const auto& cur = steps.at(static_cast<size_t>(k));
    const auto& prev = steps.at(static_cast<size_t>(k == 0 ? 0 : k - 1));
    // Only the low 16 bits travel: subtract unsigned, where steps far apart wrap, not overflow.
    const uint32_t d0 =
        (static_cast<uint32_t>(cur.first) - static_cast<uint32_t>(prev.first)) & 0xFFFF;
    const uint32_t d1 =
        (static_cast<uint32_t>(cur.second) - static_cast<uint32_t>(prev.second)) & 0xFFFF;
    block.bytes.push_back(static_cast<uint8_t>(d0 & 0xFF));
    block.bytes.push_back(static_cast<uint8_t>(d0 >> 8));
    block.bytes.push_back(static_cast<uint8_t>(d1 & 0xFF));
    block.bytes.push_back(static_cast<uint8_t>(d1 >> 8));
    block.checksum ^= (d1 << 16) | d0;
  }
  return block;
}

TrailStepTable CDifferentialTrailPointsSender::BuildStepTable(const CTrailPoints& trail) const {
  CMC_Halvorn* const m = tracker_->mount;
  TrailStepTable table;
  const uint32_t n = trail.Count();
  table.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const TrailPoint p = trail.Point(i);
    table.emplace_back(m->protocol.AngleToSteps(0, m->AxisToMotorAngle(0, p.axis0)),
                       m->protocol.AngleToSteps(1, m->AxisToMotorAngle(1, p.axis1)));
  }
  return table;
}

int CDifferentialTrailPointsSender::SendDifferences(const TrailStepTable& steps, int from, int to,
                                                    bool* headerAccepted, int* freeOut) {
  CMC_Halvorn* const m = tracker_->mount;
  const int n = to - from;
  const TrailDifferenceBlock block = BuildDifferenceBlock(steps, from, to);
  if (headerAccepted) *headerAccepted = false;
  std::vector<uint8_t> data = IntToHexBE(n & 0xFFFF, 2);
  AppendBytes(data, IntToHexBE(static_cast<int32_t>(block.checksum), 4));
  int r = m->Conv(CMC_Halvorn::MakeExtendedCommand(0, kXSendDifferences, data), nullptr);
  if (r != kResultOk) return r;
  if (headerAccepted) *headerAccepted = true;
  // Over UDP the block follows on its own datagram; give the device a moment for the header.
  if (n > 0 && IsUdp(m)) SleepMs(50);
  std::vector<uint8_t> reply;
  {
    ScopedRetries once(m, 0);
    r = m->HVConv(block.bytes, 0, &reply);
  }
  if (r != kResultOk) return r;
  uint32_t value = 0;
  if (!CMC_Halvorn::DecodeHex32Reply(reply, &value)) return kResultRefused;
  // The reply carries 32 bits; a count beyond a non-negative int is no buffer's and malformed.
  if (value > static_cast<uint32_t>(std::numeric_limits<int>::max())) return kResultRefused;
  *freeOut = static_cast<int>(value);
  return kResultOk;
}

int CDifferentialTrailPointsSender::WaitBothStopped(const CancelCallback& cancel) {
  CMC_Halvorn* const m = tracker_->mount;
  IAxisProtocol* const axes = m->GetAxisProtocol();
  for (int axis = 0; axis < 2; ++axis) {
    if (axis == 1 && cancel.Sleep(kStatusPollMs)) return kResultCancelled;
    for (;;) {
      const int r = axes->ReadStatus(axis);
      if (r != kResultOk) return r;
      if ((m->GetAxisStatus(axis) & 0x07) == kAxisStopped) break;
      if (cancel.Sleep(kStatusPollMs)) return kResultCancelled;
    }
  }
  return kResultOk;
}

int CDifferentialTrailPointsSender::Send(const CTrailPoints& trail, CancelCallback cancel,
                                         TrailProgressFn progress) {
  CMC_Halvorn* const m = tracker_->mount;
  if (trail.Count() < 2) return kResultOk;
  CAxisControllerHelper mover(m);
  CTrailPointsSlewToHelper slew(clock_, &mover);
  Nullable<uint32_t> startIndex;
  int r = slew.SlewTo(trail, kTrailSlewLeadMs, cancel, &startIndex);
  if (r != kResultOk) return r;
  if (!startIndex.HasValue()) return kResultOk;
  const uint32_t start = startIndex.Value();
  const int64_t t0 = trail.PointTime(static_cast<int>(start));
  if (cancel.IsCancelled()) return kResultCancelled;
  if ((r = tracker_->BeginDifferentialTrail(trail.Point(start), trail.intervalUs)) != kResultOk)
    return r;
  const TrailStepTable table = BuildStepTable(trail);
  if ((r = tracker_->PrepareDifferentialStream()) != kResultOk) return r;
  if (cancel.IsCancelled()) return kResultCancelled;

  int free = 0;
  const int64_t queried = plat::MonoMs();
  if ((r = SendDifferences(table, 0, 0, nullptr, &free)) != kResultOk) return r;
  const double lead = 2.0 * static_cast<double>(plat::MonoMs() - queried);
  const int f0 = free;
  // The first count is the buffer's free size: a later one above it is a malformed reply.
  auto readCount = [&](int from, int to, bool* accepted) {
    const int result = SendDifferences(table, from, to, accepted, &free);
    return result == kResultOk && free > f0 ? kResultRefused : result;
  };
  const double threshold = kRefillMark * f0;
  const double intervalMs = trail.intervalUs / 1000.0;
  const int limit = IsUdp(m) ? kUdpChunkLimit : kChunkLimit;

  int next = static_cast<int>(start) + 1;
  int remaining = static_cast<int>(trail.Count()) - next;
  const int total = remaining;
  int sent = 0;
  int chunkNo = 0;
  while (remaining > 0) {
    if (progress) progress({sent, total, {}, {}});
    Nullable<int> previous;  // the last query of this cycle, for the stable check
    int n = 0;
    for (;;) {
      bool ready = false;
      if (free >= 0) {
        // Until the queue falls to 70 % of the buffer, less the lead.
        const double wait = std::max(0.0, ((f0 - free) - threshold) * intervalMs - lead);
        if (PauseMs(wait) == 0) ready = true;
        else if (cancel.Sleep(PauseMs(wait))) return kResultCancelled;
      }
      if (!ready) {
        if (cancel.IsCancelled()) return kResultCancelled;
        if ((r = readCount(0, 0, nullptr)) != kResultOk) return r;
        if (free != 0 && previous.HasValue() && previous.Value() == free) {
          ready = true;  // the count did not move: no point waiting for it
        } else {
          // Back at the initial count with points left: the device is not running the stream.
          if (free == f0) return kResultRefused;
          previous = free;
          if (chunkNo >= 3 && free == 0) return kResultRefused;
        }
      }
      if (ready) {
        n = std::min({free, remaining, limit});
        if (n > 0) break;
        free = -1;  // no room after all: ask
      }
    }
    if (cancel.IsCancelled()) return kResultCancelled;

    for (int attempt = 1;; ++attempt) {
      bool accepted = false;
      r = readCount(next, next + n, &accepted);
      if (r == kResultOk) break;
      if (r == kResultNoReply0) {
        if (attempt == kChunkAttempts) return r;
        if (cancel.IsCancelled()) return kResultCancelled;
        continue;
      }
      if (attempt == 1 || accepted) return r;
      // A retried header refused: the earlier attempt's block arrived after all.
      free = -1;
      break;
    }

    sent += n;
    if (chunkNo == 0) {
      if (cancel.IsCancelled()) return kResultCancelled;
      if ((r = tracker_->SetTrailStartTime(t0)) != kResultOk) return r;
      if (progress) progress({sent, total, {}, {}});
      // The next chunk goes out three seconds before the first point's time.
      const int64_t untilLead = t0 - clock_->GetMs() - 3000;
      if (untilLead > 0 && cancel.Sleep(static_cast<unsigned long>(untilLead)))
        return kResultCancelled;
      free = -1;
    }
    remaining -= n;
    ++chunkNo;
    next += n;
  }
  return WaitBothStopped(cancel);
}

}  // namespace HV
