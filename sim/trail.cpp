// The controller clock and trail of the device model. See trail.h.
#include "sim/trail.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tracker_sim {

double Trail::TicksAt(int64_t sim) const {
  return static_cast<double>(clockC0_) +
         static_cast<double>(sim - clockT0_) * static_cast<double>(k_.tickFrequency) / 1000.0;
}

int64_t Trail::TicksNow(int64_t simNow) const {
  __int128 c = static_cast<__int128>(simNow - clockT0_) * static_cast<__int128>(k_.tickFrequency) / 1000;
  c += clockC0_;
  const __int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::clamp(c, lo, hi));
}

int Trail::Free() const {
  const int queued = static_cast<int>(points_.size() + diffs_.size());
  return std::max(0, Capacity() - queued);
}

bool Trail::QueuePoint(const TrailPoint& p, const double pos[2], int64_t simNow) {
  auto it = std::lower_bound(points_.begin(), points_.end(), p.ticks,
                             [](const TrailPoint& q, int64_t t) { return q.ticks < t; });
  if (it != points_.end() && it->ticks == p.ticks) {
    *it = p;
  } else {
    if (Free() <= 0) return false;
    it = points_.insert(it, p);
  }
  bool began = false;
  if (run_ != TrailRun::Points) {
    run_ = TrailRun::Points;
    began = true;
  }
  if (it == points_.begin()) {
    // A new first target: the segment to it starts where the axes stand now.
    segFrom_[0] = pos[0];
    segFrom_[1] = pos[1];
    segFromTicks_ = TicksAt(simNow);
  }
  return began;
}

void Trail::BeginStream(int32_t q0a, int32_t q0b, uint32_t intervalUs) {
  q0_[0] = q0a;
  q0_[1] = q0b;
  intervalUs_ = intervalUs;
  diffs_.clear();
  pendingN_.reset();
  startTicks_.reset();
  streamBegun_ = true;
  streamArmed_ = false;
}

void Trail::ArmStream() {
  streamArmed_ = true;
  diffs_.clear();
  reached_ = 0;
  streamStarted_ = false;
  qCur_[0] = q0_[0];
  qCur_[1] = q0_[1];
  run_ = TrailRun::Stream;
}

void Trail::SetHeader(uint16_t n, uint32_t c, int64_t realNow) {
  pendingN_ = n;
  pendingC_ = c;
  pendingSinceReal_ = realNow;
}

void Trail::ExpireHeader(int64_t realNow, int64_t expiryMs) {
  if (pendingN_ && realNow - pendingSinceReal_ >= expiryMs) pendingN_.reset();
}

Trail::BlockResult Trail::TakeBlock(const Bytes& block) {
  if (!pendingN_ || block.size() != static_cast<size_t>(*pendingN_) * 4) return BlockResult::Ignored;
  const uint16_t n = *pendingN_;
  pendingN_.reset();
  uint32_t sum = 0;
  std::vector<std::pair<int16_t, int16_t>> got;
  got.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t d1 = static_cast<uint16_t>(block[4 * i] | (block[4 * i + 1] << 8));
    const uint16_t d2 = static_cast<uint16_t>(block[4 * i + 2] | (block[4 * i + 3] << 8));
    sum ^= (static_cast<uint32_t>(d2) << 16) | d1;
    got.emplace_back(static_cast<int16_t>(d1), static_cast<int16_t>(d2));
  }
  if (sum != pendingC_) return BlockResult::ChecksumMismatch;
  if (!streamArmed_ || static_cast<int>(n) > Free()) return BlockResult::Refused;
  diffs_.insert(diffs_.end(), got.begin(), got.end());
  return BlockResult::Accepted;
}

double Trail::StreamPointTicks(int64_t j) const {
  return static_cast<double>(*startTicks_) +
         static_cast<double>(j) * intervalUs_ * static_cast<double>(k_.tickFrequency) / 1e6;
}

void Trail::Velocity(double v[2]) const {
  v[0] = v[1] = 0;
  const double f = static_cast<double>(k_.tickFrequency);
  if (run_ == TrailRun::Points && !points_.empty()) {
    const double span = static_cast<double>(points_.front().ticks) - segFromTicks_;
    if (span > 0) {
      v[0] = (points_.front().p1 - segFrom_[0]) / span * f;
      v[1] = (points_.front().p2 - segFrom_[1]) / span * f;
    }
  } else if (run_ == TrailRun::Stream && streamStarted_ && !diffs_.empty()) {
    const double span = StreamPointTicks(reached_ + 1) - fromTicks_;
    if (span > 0) {
      v[0] = (qCur_[0] + diffs_.front().first - fromPos_[0]) / span * f;
      v[1] = (qCur_[1] + diffs_.front().second - fromPos_[1]) / span * f;
    }
  }
}

Trail::Step Trail::Advance(int64_t simNow, const double pos[2]) {
  Step step;
  const double c = TicksAt(simNow);
  if (run_ == TrailRun::Points) {
    while (!points_.empty() && static_cast<double>(points_.front().ticks) <= c) {
      segFrom_[0] = points_.front().p1;
      segFrom_[1] = points_.front().p2;
      segFromTicks_ = static_cast<double>(points_.front().ticks);
      points_.pop_front();
    }
    step.moves = true;
    if (points_.empty()) {
      step.pos[0] = segFrom_[0];
      step.pos[1] = segFrom_[1];
      step.ended = true;
      return step;
    }
    const TrailPoint& n = points_.front();
    const double span = static_cast<double>(n.ticks) - segFromTicks_;
    const double k = span > 0 ? std::clamp((c - segFromTicks_) / span, 0.0, 1.0) : 1.0;
    step.pos[0] = segFrom_[0] + (n.p1 - segFrom_[0]) * k;
    step.pos[1] = segFrom_[1] + (n.p2 - segFrom_[1]) * k;
  } else if (run_ == TrailRun::Stream) {
    if (!startTicks_ || c < static_cast<double>(*startTicks_)) return step;
    if (!streamStarted_) {
      streamStarted_ = true;
      fromPos_[0] = pos[0];
      fromPos_[1] = pos[1];
      fromTicks_ = static_cast<double>(*startTicks_);
    }
    while (!diffs_.empty()) {
      const double tj = StreamPointTicks(reached_ + 1);
      if (tj > c) break;
      qCur_[0] += diffs_.front().first;
      qCur_[1] += diffs_.front().second;
      diffs_.pop_front();
      ++reached_;
      fromPos_[0] = qCur_[0];
      fromPos_[1] = qCur_[1];
      fromTicks_ = tj;
    }
    step.moves = true;
    if (diffs_.empty()) {
      step.pos[0] = fromPos_[0];
      step.pos[1] = fromPos_[1];
      step.ended = reached_ > 0;   // the end of the stream, or an underrun
      return step;
    }
    const double tj = StreamPointTicks(reached_ + 1);
    const double span = tj - fromTicks_;
    const double k = span > 0 ? std::clamp((c - fromTicks_) / span, 0.0, 1.0) : 1.0;
    step.pos[0] = fromPos_[0] + (qCur_[0] + diffs_.front().first - fromPos_[0]) * k;
    step.pos[1] = fromPos_[1] + (qCur_[1] + diffs_.front().second - fromPos_[1]) * k;
  }
  return step;
}

void Trail::Clear() {
  points_.clear();
  diffs_.clear();
  pendingN_.reset();
  streamArmed_ = false;
  streamBegun_ = false;
  streamStarted_ = false;
  startTicks_.reset();
  run_ = TrailRun::None;
}

void Trail::PowerCycle(int64_t simNow) {
  Clear();
  clockC0_ = 0;
  clockT0_ = simNow;
}

TrailState Trail::State(int64_t simNow) const {
  TrailState t;
  t.run = run_;
  t.points.assign(points_.begin(), points_.end());
  t.streamBegun = streamBegun_;
  t.streamArmed = streamArmed_;
  t.q0[0] = q0_[0];
  t.q0[1] = q0_[1];
  t.intervalUs = intervalUs_;
  t.startTicks = startTicks_;
  t.queuedDifferences = diffs_.size();
  t.pendingCount = pendingN_;
  t.pendingChecksum = pendingC_;
  t.capacity = Capacity();
  t.free = fullBuffer_ ? 0 : Free();
  t.ticksNow = TicksNow(simNow);
  return t;
}

}  // namespace tracker_sim
