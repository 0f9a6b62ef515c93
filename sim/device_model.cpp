// The tracker's device model. See device_model.h. Everything here runs under the caller's lock.
#include "sim/device_model.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string_view>

#include "sim/model_hex.h"

namespace tracker_sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Addresses of the register map.
constexpr int kRegRunState = 0;
constexpr int kRegShots = 16;
constexpr int kRegRun = 32;
constexpr int kRegLedOn = 96;
constexpr int kRegLedOff = 100;
constexpr int kRegConnected = 108;
constexpr int kRegDisconnected = 112;
constexpr int kRegWifiApply = 128;
constexpr int kRegWifiAutoOff = 132;
constexpr int kRegWifiMode = 136;
constexpr int kRegApSecurity = 140;
constexpr int kRegApSsid = 144;
constexpr int kRegApPassword = 176;
constexpr int kRegStaSsid = 240;
constexpr int kRegStaPassword = 272;
constexpr int kRegStaFixedIp = 336;
constexpr int kRegCommit = 384;
constexpr int kRegPowerOff = 388;
constexpr int kRegLedAutoOff = 392;
constexpr int kRegAutoRun = 412;

// Status values whose low-byte read snapshots the whole value: {base, width}.
constexpr int kSnapshotGroups[4][2] = {{0, 4}, {4, 2}, {16, 4}, {28, 2}};

Bytes Reply(std::string_view text) {
  Bytes out;
  out.reserve(text.size() + 2);
  out.push_back('=');
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\r');
  return out;
}

Bytes Refusal(char code) { return Bytes{'!', static_cast<uint8_t>(code), '\r'}; }

// Steps as the device counts them: round half away from zero, kept finite and in range.
int64_t RoundSteps(double p) {
  if (!std::isfinite(p)) return 0;
  constexpr double kLimit = 4.0e18;
  p = std::clamp(p, -kLimit, kLimit);
  return std::llround(p);
}

uint32_t Low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

std::string Text(const Bytes& b, size_t from, size_t to) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(from),
                     b.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

struct DeviceModel::Impl {
  // Host-side motion bookkeeping of one axis next to its public state.
  struct Axis {
    AxisState s;
    char modeDigit = '1';   // last accepted 'G' data
    char dirDigit = '0';
    bool gotoActive = false;
    double gotoTarget = 0;
    double rampV0 = 0;      // velocity when the stop ramp began
    int64_t rampStartMs = 0;
    bool lastBackward = false;   // direction of the last motion (task and trail status)
    bool stuckLatched = false;
  };

  ModelConfig cfg;
  Profile prof;
  std::vector<uint8_t> regs = std::vector<uint8_t>(65536, 0);
  uint16_t selected = 0;
  Axis axes[2];

  int64_t simNow = 0;
  int64_t realNow = 0;
  bool advanced = false;

  // Gates.
  int64_t busyUntilSim = std::numeric_limits<int64_t>::min();
  int busyMode = 0;
  int64_t applyUntilSim = std::numeric_limits<int64_t>::min();
  struct Hold {
    int reads = -1;   // < 0 inactive, 0 for ever, > 0 remaining reads
    uint8_t value = 1;
  };
  Hold hold32, hold128;
  uint8_t snapshot[4][4] = {};
  bool snapshotValid[4] = {};

  // Task engine.
  TaskState task;
  double periodMs = 0;
  double taskEndMs = 0;   // limited task: end of the last frame
  double holdEndMs = 0;
  bool haveLastTask = false;
  LatchedTask lastLatched;
  int lastMode = 0;
  int syncedMode = -1;
  int64_t syncedCount = -1;

  // Stored options (restored by a power cycle).
  uint8_t storedOptions[9] = {};   // 388-391, 392-395, 412

  // Controller clock: c = c0 + (sim - t0) * f / 1000.
  int64_t clockC0 = 0;
  int64_t clockT0 = 0;

  // Trail.
  TrailRun run = TrailRun::None;
  std::deque<TrailPoint> points;
  double segFrom[2] = {0, 0};
  double segFromTicks = 0;
  bool streamBegun = false, streamArmed = false;
  int32_t q0[2] = {0, 0};
  uint32_t intervalUs = 0;
  std::optional<int64_t> startTicks;
  std::deque<std::pair<int16_t, int16_t>> diffs;
  bool streamStarted = false;
  int64_t reached = 0;
  double qCur[2] = {0, 0};
  double fromPos[2] = {0, 0};
  double fromTicks = 0;
  std::optional<uint16_t> pendingN;
  uint32_t pendingC = 0;
  int64_t pendingSinceReal = 0;
  bool fullBuffer = false;

  // Wi-Fi.
  bool wifiLibOff = false;
  bool wifiCmdOff = false;
  int64_t wifiCmdUntilReal = 0;
  bool wifiCmdPermanent = false;
  int64_t restartUntilReal = std::numeric_limits<int64_t>::min();
  bool taskWifiOff = false;     // the running task's register 72
  int64_t graceEndReal = 0;
  WifiConfig active;

  // Finder light.
  bool light = false;
  std::optional<int64_t> lightOffSim;

  Counters counters;

  // Retransmission detection.
  Bytes lastFrame;
  int64_t lastFrameReal = 0;
  bool haveLastFrame = false;
  Bytes lastReply;

  explicit Impl(ModelConfig c) : cfg(std::move(c)), prof(cfg.profile) {
    cfg.constants.bufferSlots = std::clamp(cfg.constants.bufferSlots, 1, 65535);
    Factory();
  }

  // ---------------------------------------------------------------- registers
  void PutInt(int addr, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) regs[static_cast<uint16_t>(addr + i)] = (v >> (8 * i)) & 0xFF;
  }
  uint32_t GetInt(int addr, int width) const {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(regs[static_cast<uint16_t>(addr + i)]) << (8 * i);
    return v;
  }
  void PutText(int addr, int width, const std::string& text) {
    for (int i = 0; i < width; ++i)
      regs[static_cast<size_t>(addr + i)] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<size_t>(i)]) : 0;
  }
  std::string GetText(int addr, int width) const {
    std::string out;
    for (int i = 0; i < width; ++i) {
      uint8_t b = regs[static_cast<size_t>(addr + i)];
      if (b == 0) break;
      out += static_cast<char>(b);
    }
    return out;
  }

  void Factory() {
    PutInt(4, 1234, 2);
    PutInt(28, 498, 2);
    PutInt(kRegWifiAutoOff, 600, 4);
    PutInt(kRegWifiMode, 2, 4);
    PutInt(kRegApSecurity, 3, 4);
    PutText(kRegApSsid, 32, cfg.name.substr(0, 32));
    PutText(kRegApPassword, 63, "12345678");
    PutInt(kRegPowerOff, 1800, 4);
    PutInt(kRegLedAutoOff, 300, 4);
    SaveOptions();
    active = ReadWifiRegisters();
  }

  void SaveOptions() {
    for (int i = 0; i < 8; ++i) storedOptions[i] = regs[static_cast<size_t>(kRegPowerOff + i)];
    storedOptions[8] = regs[kRegAutoRun];
  }
  void RestoreOptions() {
    for (int i = 0; i < 8; ++i) regs[static_cast<size_t>(kRegPowerOff + i)] = storedOptions[i];
    regs[kRegAutoRun] = storedOptions[8];
  }

  WifiConfig ReadWifiRegisters() const {
    WifiConfig w;
    w.mode = GetInt(kRegWifiMode, 4);
    w.security = GetInt(kRegApSecurity, 4);
    w.apSsid = GetText(kRegApSsid, 32);
    w.apPassword = GetText(kRegApPassword, 63);
    w.stationSsid = GetText(kRegStaSsid, 32);
    w.stationPassword = GetText(kRegStaPassword, 63);
    w.stationAddress = GetText(kRegStaFixedIp, 15);
    return w;
  }

  bool IsReadOnly(int addr) const {
    return (addr >= 0 && addr <= 5) || (addr >= 16 && addr <= 19) || addr == 28 || addr == 29;
  }

  // What the register holds now, without read side effects.
  uint8_t Live(uint16_t addr) const {
    switch (addr) {
      case kRegRun:
        return simNow < busyUntilSim ? static_cast<uint8_t>(busyMode) : 0;
      case kRegWifiApply:
        return simNow < applyUntilSim ? 1 : 0;
      case kRegLedOn:
      case kRegLedOff:
      case kRegConnected:
      case kRegDisconnected:
      case kRegCommit:
        return 0;
      default:
        return regs[addr];
    }
  }

  // An 'n' read: busy holds, then status snapshots.
  uint8_t ReadForHost(uint16_t addr) {
    Hold* h = addr == kRegRun ? &hold32 : addr == kRegWifiApply ? &hold128 : nullptr;
    if (h && h->reads >= 0) {
      uint8_t v = h->value;
      if (h->reads > 0 && --h->reads == 0) h->reads = -1;
      return v;
    }
    for (int g = 0; g < 4; ++g) {
      int base = kSnapshotGroups[g][0], width = kSnapshotGroups[g][1];
      if (addr == base) {
        for (int i = 0; i < width; ++i) snapshot[g][i] = Live(static_cast<uint16_t>(base + i));
        snapshotValid[g] = true;
        return snapshot[g][0];
      }
      if (addr > base && addr < base + width && snapshotValid[g]) return snapshot[g][addr - base];
    }
    return Live(addr);
  }

  // An 'N' write with its side effects: '=' or the refusal digit.
  char Write(uint16_t addr, uint8_t v) {
    if (IsReadOnly(addr)) return '2';
    switch (addr) {
      case kRegRun:
        return WriteRun(v);
      case kRegLedOn:
        if (v != 0 && prof == Profile::V3_10) {
          light = true;
          uint32_t secs = GetInt(kRegLedAutoOff, 4);
          if (secs == 0) lightOffSim.reset();
          else lightOffSim = simNow + static_cast<int64_t>(secs) * 1000;
        }
        return '=';
      case kRegLedOff:
        if (v != 0 && prof == Profile::V3_10) {
          light = false;
          lightOffSim.reset();
        }
        return '=';
      case kRegConnected:
        if (v != 0) ++counters.connectMarks;
        return '=';
      case kRegDisconnected:
        if (v != 0) ++counters.disconnectMarks;
        return '=';
      case kRegWifiApply:
        if (v != 0 && !(simNow < applyUntilSim)) {
          active = ReadWifiRegisters();
          ++counters.applies;
          applyUntilSim = simNow + cfg.timings.apply128Ms;
          if (cfg.timings.restartWindowMs > 0) restartUntilReal = realNow + cfg.timings.restartWindowMs;
        }
        return '=';
      case kRegCommit:
        if (v != 0) {
          SaveOptions();
          ++counters.commits;
        }
        return '=';
      default:
        regs[addr] = v;
        return '=';
    }
  }

  char WriteRun(uint8_t v) {
    if (v == 0) {
      StopTaskCommand(true);
      return '=';
    }
    if (v > 4) return '1';
    if (simNow < busyUntilSim) return v == busyMode ? '=' : '2';
    StartTask(v, LatchFromRegisters());
    return '=';
  }

  // ---------------------------------------------------------------- task engine
  LatchedTask LatchFromRegisters() const {
    LatchedTask l;
    l.reg36 = static_cast<int32_t>(GetInt(36, 4));
    l.reg40 = regs[40];
    l.reg44 = static_cast<int32_t>(GetInt(44, 4));
    l.reg48 = GetInt(48, 4);
    l.reg52 = static_cast<int32_t>(GetInt(52, 4));
    l.reg56 = regs[56];
    l.reg60 = GetInt(60, 4);
    l.reg64 = static_cast<int32_t>(GetInt(64, 4));
    l.reg68 = static_cast<int32_t>(GetInt(68, 4));
    l.reg72 = regs[72];
    l.reg76 = GetInt(76, 4);
    if (prof == Profile::V3_10) {
      l.reg416 = regs[416];
      l.reg440 = static_cast<int32_t>(GetInt(440, 4));
    }
    return l;
  }

  double TaskSpeed(const LatchedTask& l) const {   // steps per second
    return l.reg36 > 0 ? static_cast<double>(cfg.constants.timerFrequency) / l.reg36 : 0.0;
  }

  // The effective frame period in milliseconds, from the latched registers.
  double PeriodMs(const LatchedTask& l) const {
    const bool ms = prof == Profile::V3_10;
    const double fpMs = ms ? static_cast<double>(l.reg48) : static_cast<double>(l.reg48) * 1000.0;
    if (!(ms && l.reg416 != 0)) return fpMs;
    const double fp = fpMs / 1000.0;
    const double e = std::max(0, l.reg44) / 10.0;
    const double gap = fp - e;
    const double b = 5.0 > gap ? 5.0 : gap;
    const double u = TaskSpeed(l);
    // A task without speed would never finish its dithering move; count it as no move.
    const double move = u > 0 ? std::fabs(static_cast<double>(l.reg440)) / u : 0.0;
    const double m = move > b ? move : b;
    return (e + 0.5 * b + 0.25 * (b + m)) * 1000.0;
  }

  bool Limited() const { return task.limit > 0 && periodMs > 0; }

  // Axis 1 under the task at sim time t (ms).
  double TaskPositionAt(double t) const {
    const LatchedTask& l = task.latched;
    if (Limited()) t = std::min(t, taskEndMs);
    const double el = std::max(0.0, t - static_cast<double>(task.t0Ms)) / 1000.0;
    double s = 0;
    if (task.mode == 1 || task.mode == 4) {
      s = TaskSpeed(l) * el;
    } else if (periodMs > 0) {
      const double p = periodMs / 1000.0;
      const double j = std::floor(el / p);
      const double tau = el - j * p;
      const double e = std::min(std::max(0, l.reg44) / 10.0, p);
      const double move = p - e;
      s = j * l.reg68;
      if (move > 0 && tau > e) s += l.reg68 * (tau - e) / move;
    }
    const double sigma = l.reg40 == 0 ? 1.0 : -1.0;
    if (l.reg56 != 0 && l.reg60 > 0) {
      const double range = std::llround(static_cast<double>(l.reg60) * cfg.constants.stepsPerRevolution / 360.0);
      if (range > 0) {
        double m = std::fmod(s, 2 * range);
        if (m < 0) m += 2 * range;
        s = m <= range ? m : 2 * range - m;
      }
    }
    return task.startPosition + sigma * s;
  }

  void StartTask(int mode, const LatchedTask& l) {
    if (run != TrailRun::None) EndTrailRun(false);
    task = TaskState{};
    task.phase = TaskPhase::Running;
    task.mode = mode;
    task.latched = l;
    task.t0Ms = simNow;
    task.limit = l.reg52;
    task.count = 0;
    task.everStarted = true;
    periodMs = PeriodMs(l);
    task.periodS = periodMs / 1000.0;
    taskEndMs = static_cast<double>(simNow) + static_cast<double>(task.limit) * periodMs;
    Axis& a = axes[0];
    task.startPosition = a.s.position;
    a.s.owner = Owner::Task;
    a.s.motion = Motion::Stopped;
    a.s.velocity = 0;
    a.gotoActive = false;
    a.lastBackward = l.reg40 != 0;
    busyUntilSim = simNow + cfg.timings.busy32Ms;
    busyMode = mode;
    taskWifiOff = l.reg72 != 0;
    graceEndReal = realNow + cfg.timings.wifiGraceMs;
    haveLastTask = true;
    lastLatched = l;
    lastMode = mode;
    ++counters.starts;
    SyncStatus();
  }

  // Stop by command: register 0 clears at once, axis 1 ramps (or halts) from its task speed.
  void StopTask(bool ramp) {
    if (task.phase == TaskPhase::Idle) return;
    Axis& a = axes[0];
    double v = 0;
    if (task.phase == TaskPhase::Running) {
      const double t = static_cast<double>(simNow);
      if (t - 1 >= static_cast<double>(task.t0Ms)) v = (TaskPositionAt(t) - TaskPositionAt(t - 1)) * 1000.0;
      if (Limited() && t >= taskEndMs) v = 0;
    }
    a.s.owner = Owner::Host;
    a.gotoActive = false;
    StartHostStop(a, v, ramp);
    task.phase = TaskPhase::Idle;
    task.mode = 0;
    taskWifiOff = false;
    ++counters.stops;
    SyncStatus();
  }

  // A stop by command (0 into 32, 'K' or 'L' on axis 1): the device accepts a new task at once, so
  // the run gate opens even inside its busy window.
  void StopTaskCommand(bool ramp) {
    StopTask(ramp);
    busyUntilSim = std::numeric_limits<int64_t>::min();
  }

  void FinishTask() {
    task.phase = TaskPhase::Idle;
    task.mode = 0;
    axes[0].s.owner = Owner::Host;
    axes[0].s.motion = Motion::Stopped;
    axes[0].s.velocity = 0;
    taskWifiOff = false;
    SyncStatus();
  }

  void SyncStatus() {
    if (task.mode != syncedMode) {
      PutInt(kRegRunState, static_cast<uint32_t>(task.mode), 4);
      syncedMode = task.mode;
    }
    if (task.count != syncedCount) {
      PutInt(kRegShots, Low32(task.count), 4);
      syncedCount = task.count;
    }
  }

  void AdvanceTask() {
    if (task.phase == TaskPhase::Idle) return;
    const double t = static_cast<double>(simNow);
    if (task.phase == TaskPhase::Running) {
      if (periodMs > 0) {
        double n = std::floor((t - static_cast<double>(task.t0Ms)) / periodMs);
        if (task.limit > 0) n = std::min(n, static_cast<double>(task.limit));
        task.count = static_cast<int64_t>(std::clamp(n, 0.0, 9.0e15));
      }
      Axis& a = axes[0];
      const double before = a.s.position;
      a.s.position = TaskPositionAt(t);
      if (a.s.position != before) a.lastBackward = a.s.position < before;
      if (Limited() && t >= taskEndMs) {
        task.count = task.limit;
        task.phase = TaskPhase::FinishHold;
        holdEndMs = taskEndMs + static_cast<double>(cfg.timings.finishHoldMs);
      }
    }
    if (task.phase == TaskPhase::FinishHold && t >= holdEndMs) FinishTask();
    SyncStatus();
  }

  // ---------------------------------------------------------------- axes
  double StepsPerSecondOfRadians(double radPerS) const {
    return radPerS * cfg.constants.stepsPerRevolution / kTwoPi;
  }

  void StartHostStop(Axis& a, double v, bool ramp) {
    if (ramp && v != 0 && cfg.constants.stopRampMs > 0) {
      a.s.motion = Motion::Stopping;
      a.rampV0 = v;
      a.rampStartMs = simNow;
      a.s.velocity = v;
    } else {
      a.s.motion = Motion::Stopped;
      a.s.velocity = 0;
      a.gotoActive = false;
    }
  }

  void AdvanceHostAxis(Axis& a, int64_t from, int64_t to) {
    if (a.s.owner != Owner::Host || a.s.motion == Motion::Stopped || to <= from) return;
    double disp = 0;
    if (a.s.motion == Motion::Running) {
      disp = a.s.velocity * static_cast<double>(to - from) / 1000.0;
    } else {
      const double r = static_cast<double>(cfg.constants.stopRampMs) / 1000.0;
      const double t1 = std::min(static_cast<double>(from - a.rampStartMs) / 1000.0, r);
      const double t2 = std::min(static_cast<double>(to - a.rampStartMs) / 1000.0, r);
      auto f = [&](double t) { return a.rampV0 * (t - t * t / (2 * r)); };
      disp = f(t2) - f(t1);
      if (t2 >= r) {
        a.s.motion = Motion::Stopped;
        a.s.velocity = 0;
      } else {
        a.s.velocity = a.rampV0 * (1 - t2 / r);
      }
    }
    if (disp != 0) a.lastBackward = disp < 0;
    double next = a.s.position + disp;
    if (a.gotoActive) {
      const double remaining = a.gotoTarget - a.s.position;
      if ((remaining >= 0 && next >= a.gotoTarget) || (remaining <= 0 && next <= a.gotoTarget)) {
        next = a.gotoTarget;
        a.s.motion = Motion::Stopped;
        a.s.velocity = 0;
        a.gotoActive = false;
      }
    }
    if (a.s.motion == Motion::Stopped) a.gotoActive = false;
    a.s.position = next;
  }

  // ---------------------------------------------------------------- controller clock and trail
  double TicksAt(int64_t sim) const {
    return static_cast<double>(clockC0) +
           static_cast<double>(sim - clockT0) * static_cast<double>(cfg.constants.tickFrequency) / 1000.0;
  }
  int64_t TicksNow() const {
    __int128 c = static_cast<__int128>(simNow - clockT0) * static_cast<__int128>(cfg.constants.tickFrequency) / 1000;
    c += clockC0;
    const __int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::clamp(c, lo, hi));
  }

  int Capacity() const { return cfg.constants.bufferSlots; }
  int Queued() const { return static_cast<int>(points.size() + diffs.size()); }
  int Free() const { return std::max(0, Capacity() - Queued()); }

  void TakeAxesForTrail() {
    for (Axis& a : axes) {
      a.s.owner = Owner::Trail;
      a.s.motion = Motion::Stopped;
      a.s.velocity = 0;
      a.gotoActive = false;
    }
  }

  // The slope of the running trail segment, steps per second, per axis.
  void TrailVelocity(double v[2]) const {
    v[0] = v[1] = 0;
    const double f = static_cast<double>(cfg.constants.tickFrequency);
    if (run == TrailRun::Points && !points.empty()) {
      const double span = static_cast<double>(points.front().ticks) - segFromTicks;
      if (span > 0) {
        v[0] = (points.front().p1 - segFrom[0]) / span * f;
        v[1] = (points.front().p2 - segFrom[1]) / span * f;
      }
    } else if (run == TrailRun::Stream && streamStarted && !diffs.empty()) {
      const double span = StreamPointTicks(reached + 1) - fromTicks;
      if (span > 0) {
        v[0] = (qCur[0] + diffs.front().first - fromPos[0]) / span * f;
        v[1] = (qCur[1] + diffs.front().second - fromPos[1]) / span * f;
      }
    }
  }

  // Ends a trail run: both axes back to the host, ramping from their trail speeds when asked.
  void EndTrailRun(bool ramp) {
    double v[2];
    TrailVelocity(v);
    points.clear();
    diffs.clear();
    pendingN.reset();
    streamArmed = false;
    streamBegun = false;
    streamStarted = false;
    startTicks.reset();
    run = TrailRun::None;
    for (int i = 0; i < 2; ++i) {
      Axis& a = axes[i];
      if (a.s.owner != Owner::Trail) continue;
      a.s.owner = Owner::Host;
      a.gotoActive = false;
      StartHostStop(a, v[i], ramp);
    }
  }

  double StreamPointTicks(int64_t j) const {
    return static_cast<double>(*startTicks) + static_cast<double>(j) * intervalUs *
                                                  static_cast<double>(cfg.constants.tickFrequency) / 1e6;
  }

  void SetTrailPosition(const double p[2]) {
    for (int i = 0; i < 2; ++i) {
      if (p[i] != axes[i].s.position) axes[i].lastBackward = p[i] < axes[i].s.position;
      axes[i].s.position = p[i];
    }
  }

  void AdvanceTrail() {
    const double c = TicksAt(simNow);
    if (run == TrailRun::Points) {
      while (!points.empty() && static_cast<double>(points.front().ticks) <= c) {
        segFrom[0] = points.front().p1;
        segFrom[1] = points.front().p2;
        segFromTicks = static_cast<double>(points.front().ticks);
        points.pop_front();
      }
      if (points.empty()) {
        SetTrailPosition(segFrom);
        EndTrailRun(false);
        return;
      }
      const TrailPoint& n = points.front();
      const double span = static_cast<double>(n.ticks) - segFromTicks;
      const double k = span > 0 ? std::clamp((c - segFromTicks) / span, 0.0, 1.0) : 1.0;
      const double p[2] = {segFrom[0] + (n.p1 - segFrom[0]) * k, segFrom[1] + (n.p2 - segFrom[1]) * k};
      SetTrailPosition(p);
    } else if (run == TrailRun::Stream) {
      if (!startTicks || c < static_cast<double>(*startTicks)) return;
      if (!streamStarted) {
        streamStarted = true;
        fromPos[0] = axes[0].s.position;
        fromPos[1] = axes[1].s.position;
        fromTicks = static_cast<double>(*startTicks);
      }
      while (!diffs.empty()) {
        const double tj = StreamPointTicks(reached + 1);
        if (tj > c) break;
        qCur[0] += diffs.front().first;
        qCur[1] += diffs.front().second;
        diffs.pop_front();
        ++reached;
        fromPos[0] = qCur[0];
        fromPos[1] = qCur[1];
        fromTicks = tj;
      }
      if (diffs.empty()) {
        SetTrailPosition(fromPos);
        if (reached > 0) EndTrailRun(false);   // the end of the stream, or an underrun
        return;
      }
      const double tj = StreamPointTicks(reached + 1);
      const double span = tj - fromTicks;
      const double k = span > 0 ? std::clamp((c - fromTicks) / span, 0.0, 1.0) : 1.0;
      const double p[2] = {fromPos[0] + (qCur[0] + diffs.front().first - fromPos[0]) * k,
                           fromPos[1] + (qCur[1] + diffs.front().second - fromPos[1]) * k};
      SetTrailPosition(p);
    }
  }

  // ---------------------------------------------------------------- Wi-Fi
  bool TaskActive() const { return task.phase != TaskPhase::Idle; }

  WifiOffReason OffReason() const {
    if (wifiLibOff) return WifiOffReason::Library;
    if (wifiCmdOff && (wifiCmdPermanent || realNow < wifiCmdUntilReal)) return WifiOffReason::Command;
    if (realNow < restartUntilReal) return WifiOffReason::Restart;
    if (TaskActive() && taskWifiOff && realNow >= graceEndReal) return WifiOffReason::Task;
    return WifiOffReason::None;
  }

  // ---------------------------------------------------------------- time
  void Advance(int64_t sim, int64_t real) {
    if (!advanced) {
      simNow = sim;
      realNow = real;
      advanced = true;
    }
    sim = std::max(sim, simNow);
    real = std::max(real, realNow);
    const int64_t from = simNow;
    simNow = sim;
    realNow = real;
    for (Axis& a : axes) AdvanceHostAxis(a, from, sim);
    AdvanceTask();
    AdvanceTrail();
    if (light && lightOffSim && simNow >= *lightOffSim) {
      light = false;
      lightOffSim.reset();
    }
    if (pendingN && realNow - pendingSinceReal >= cfg.timings.headerExpiryMs) pendingN.reset();
    if (wifiCmdOff && !wifiCmdPermanent && realNow >= wifiCmdUntilReal) wifiCmdOff = false;
  }

  // ---------------------------------------------------------------- commands
  std::string StatusReply(int idx) const {
    const Axis& a = axes[idx];
    char c1, c2;
    if (a.s.owner == Owner::Host) {
      c1 = static_cast<char>('0' + (a.s.gotoMode ? 0 : 1) + (a.s.backward ? 2 : 0) + (a.s.highSpeed ? 4 : 0));
      c2 = a.s.motion != Motion::Stopped ? '1' : '0';
    } else {
      c1 = static_cast<char>('0' + 1 + (a.lastBackward ? 2 : 0));
      const bool holding = a.s.owner == Owner::Task && task.phase == TaskPhase::FinishHold;
      c2 = holding ? '0' : '1';
    }
    if (a.stuckLatched) c2 = '1';
    const char c3 = a.s.initialised ? '1' : '0';
    return std::string{c1, c2, c3};
  }

  std::string Steps32(double p) const { return hex::Msb(Low32(RoundSteps(p)), 8); }
  std::string Positions() const { return Steps32(axes[0].s.position) + Steps32(axes[1].s.position); }
  std::string Ticks() const { return hex::Msb(static_cast<uint64_t>(TicksNow()), 16); }

  uint32_t Version() const {
    if (cfg.constants.version) return *cfg.constants.version & 0xFFFFFF;
    return prof == Profile::V3_10 ? 0x030A01 : 0x03090A;
  }

  static std::optional<uint32_t> Int24(const std::string& data) {
    if (data.size() != 6) return std::nullopt;
    return hex::ParseLe(data);
  }

  FrameOutcome Handle(const Bytes& frame) {
    FrameOutcome out;
    if (frame.size() < 2 || frame.front() != ':' || frame.back() != '\r' ||
        std::find(frame.begin(), frame.end() - 1, '\r') != frame.end() - 1) {
      out.note = "ignored";
      return out;
    }
    if (frame.size() < 4) {
      out.replies.push_back(Refusal('0'));
      return out;
    }
    const char letter = static_cast<char>(frame[1]);
    const char digit = static_cast<char>(frame[2]);
    const std::string data = Text(frame, 3, frame.size() - 1);
    if (digit != '1' && digit != '2') {
      out.replies.push_back(Refusal('0'));
      return out;
    }
    const int idx = digit - '1';
    Bytes first = Command(letter, idx, data, out);
    out.replies.insert(out.replies.begin(), std::move(first));
    return out;
  }

  // One command; `out` receives any further replies (after the returned one).
  Bytes Command(char letter, int idx, const std::string& data, FrameOutcome& out) {
    Axis& a = axes[idx];
    const bool noData = data.empty();
    auto inquiry = [&](uint32_t v) { return noData ? Reply(hex::Le(v & 0xFFFFFF, 3)) : Refusal('1'); };
    const bool hostOwned = a.s.owner == Owner::Host;
    switch (letter) {
      case 'e':
        return noData ? Reply(hex::Msb(Version(), 6)) : Refusal('1');
      case 'q':
        if (data != "010000") return Refusal('1');
        return Reply(cfg.constants.capabilityDigits);
      case 'a':
        return inquiry(cfg.constants.stepsPerRevolution);
      case 'b':
        return inquiry(cfg.constants.timerFrequency);
      case 'g':
        return inquiry(cfg.constants.highSpeedRatio);
      case 's':
        return inquiry(cfg.constants.sValue);
      case 'F':
        if (!noData) return Refusal('1');
        a.s.initialised = true;
        return Reply("");
      case 'f':
        return noData ? Reply(StatusReply(idx)) : Refusal('1');
      case 'j': {
        if (!noData) return Refusal('1');
        const uint32_t v = static_cast<uint32_t>((RoundSteps(a.s.position) + 0x800000) & 0xFFFFFF);
        return Reply(hex::Le(v, 3));
      }
      case 'E': {
        auto v = Int24(data);
        if (!v) return Refusal('1');
        if (!hostOwned) return Refusal('2');
        const double p = static_cast<double>(static_cast<int64_t>(*v) - 0x800000);
        if (a.gotoActive) a.gotoTarget += p - a.s.position;
        a.s.position = p;
        return Reply("");
      }
      case 'G': {
        if (data.size() != 2 || data[0] < '0' || data[0] > '3' || data[1] < '0' || data[1] > '3')
          return Refusal('1');
        if (!hostOwned) return Refusal('2');
        if (a.s.motion != Motion::Stopped) {
          return data[0] == a.modeDigit && data[1] == a.dirDigit ? Reply("") : Refusal('2');
        }
        a.modeDigit = data[0];
        a.dirDigit = data[1];
        a.s.gotoMode = data[0] == '0' || data[0] == '2';
        a.s.highSpeed = data[0] == '0' || data[0] == '3';
        a.s.backward = ((data[1] - '0') & 1) != 0;
        a.s.south = ((data[1] - '0') & 2) != 0;
        return Reply("");
      }
      case 'H': {
        auto v = Int24(data);
        if (!v) return Refusal('1');
        if (!hostOwned) return Refusal('2');
        a.s.gotoDistance = *v;
        return Reply("");
      }
      case 'M': {
        auto v = Int24(data);
        if (!v) return Refusal('1');
        a.s.brakeDistance = *v;
        return Reply("");
      }
      case 'I': {
        auto v = Int24(data);
        if (!v || *v == 0) return Refusal('1');
        if (!hostOwned) return Refusal('2');
        a.s.period = *v;
        if (a.s.motion == Motion::Running && !a.gotoActive) a.s.velocity = SlewVelocity(a);
        return Reply("");
      }
      case 'J':
        if (!noData) return Refusal('1');
        if (!hostOwned) return Refusal('2');
        if (a.s.motion == Motion::Running) return Reply("");
        // A slew on its stop ramp still reports running: a host whose mode cache the stop
        // cleared sends it only 'I' and 'J', expecting the slew to go on at the new period.
        if (a.s.motion == Motion::Stopping && (a.s.gotoMode || a.gotoActive)) return Reply("");
        return StartMotion(a);
      case 'K':
      case 'L':
        if (!noData) return Refusal('1');
        StopCommand(idx, letter == 'K');
        return Reply("");
      case 'W':
        return FeatureCommand(idx, data);
      case 'V': {
        if (data.size() != 2) return Refusal('1');
        auto v = hex::ParseMsb(data);
        if (!v) return Refusal('1');
        a.s.outputLevel = static_cast<uint8_t>(*v);
        return Reply("");
      }
      case 'O':
        if (data != "0" && data != "1") return Refusal('1');
        a.s.outputSwitch = data == "1";
        return Reply("");
      case 'P':
        if (data.size() != 1 || data[0] < '0' || data[0] > '4') return Refusal('1');
        a.s.guideRate = data[0];
        return Reply("");
      case 'C': {
        if (idx != 0 || data.size() != 4) return Refusal('1');
        auto v = hex::ParseLe(data);
        if (!v) return Refusal('1');
        selected = static_cast<uint16_t>(*v);
        return Reply("");
      }
      case 'n':
        if (idx != 0 || !noData) return Refusal('1');
        return Reply(hex::Msb(ReadForHost(selected), 2));
      case 'N': {
        if (idx != 0 || data.size() != 2) return Refusal('1');
        auto v = hex::ParseMsb(data);
        if (!v) return Refusal('1');
        const char r = Write(selected, static_cast<uint8_t>(*v));
        return r == '=' ? Reply("") : Refusal(r);
      }
      case 'X':
        if (idx != 0) return Refusal('1');
        return Extended(data, out);
      default:
        return Refusal('0');
    }
  }

  double SlewVelocity(const Axis& a) const {
    if (a.s.period == 0) return 0;
    double v = static_cast<double>(cfg.constants.timerFrequency) / a.s.period;
    if (a.s.highSpeed) v *= cfg.constants.highSpeedRatio;
    return a.s.backward ? -v : v;
  }

  Bytes StartMotion(Axis& a) {
    if (!a.s.gotoMode) {
      if (a.s.period == 0) return Refusal('2');
      a.s.velocity = SlewVelocity(a);
      a.s.motion = Motion::Running;
      a.gotoActive = false;
      if (a.s.velocity != 0) a.lastBackward = a.s.velocity < 0;
      return Reply("");
    }
    if (a.s.gotoDistance == 0) return Reply("");
    const double speed = StepsPerSecondOfRadians(a.s.highSpeed ? cfg.constants.gotoSpeedHighRadS
                                                              : cfg.constants.gotoSpeedLowRadS);
    const double dir = a.s.backward ? -1.0 : 1.0;
    a.gotoActive = true;
    a.gotoTarget = a.s.position + dir * a.s.gotoDistance;
    a.s.velocity = dir * speed;
    a.s.motion = speed > 0 ? Motion::Running : Motion::Stopped;
    a.lastBackward = dir < 0;
    return Reply("");
  }

  void StopCommand(int idx, bool ramp) {
    Axis& a = axes[idx];
    if (a.s.stuck) a.stuckLatched = true;
    if (a.s.owner == Owner::Trail) {
      EndTrailRun(ramp);
      return;
    }
    if (a.s.owner == Owner::Task) {
      StopTaskCommand(ramp);
      return;
    }
    if (a.s.motion == Motion::Stopped) return;
    if (a.s.motion == Motion::Stopping && ramp) return;   // already on its ramp
    StartHostStop(a, a.s.velocity, ramp);
  }

  Bytes FeatureCommand(int idx, const std::string& data) {
    auto v = Int24(data);
    if (!v) return Refusal('1');
    if (*v == 4 || *v == 5) {
      axes[idx].s.featureSwitch = *v == 4;
      return Reply("");
    }
    if (*v == 268) {
      ++counters.wifiOffCommands;
      wifiCmdOff = true;
      wifiCmdPermanent = cfg.timings.wifiOffHoldMs < 0;
      wifiCmdUntilReal = realNow + std::max<int64_t>(0, cfg.timings.wifiOffHoldMs);
      return Reply("");
    }
    if ((*v & 0xFF) == 13) {
      ++counters.baudSwitches;
      counters.lastBaud = (*v >> 8) * 100;
      return Reply("");
    }
    return Refusal('1');
  }

  // ---------------------------------------------------------------- 'X'
  static std::optional<int32_t> I32(const std::string& d, size_t at) {
    auto v = hex::ParseMsb(std::string_view(d).substr(at, 8));
    if (!v) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*v));
  }
  static std::optional<int64_t> I64(const std::string& d, size_t at) {
    auto v = hex::ParseMsb(std::string_view(d).substr(at, 16));
    if (!v) return std::nullopt;
    return static_cast<int64_t>(*v);
  }

  Bytes ValueReply(uint32_t v) const { return Reply(hex::Msb(v, 8)); }

  Bytes Extended(const std::string& data, FrameOutcome& out) {
    if (data.size() < 2) return Refusal('1');
    auto subV = hex::ParseMsb(std::string_view(data).substr(0, 2));
    if (!subV) return Refusal('1');
    const int sub = static_cast<int>(*subV);
    const std::string d = data.substr(2);
    if (!hex::AllDigits(d)) {
      switch (sub) {
        case 0x00: case 0x05: case 0x07: case 0x08: case 0x0A:
        case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
          return Refusal('1');
        default:
          return Refusal('0');
      }
    }
    const bool taskRuns = TaskActive();
    switch (sub) {
      case 0x00:
        if (d != "06") return Refusal('1');
        return ValueReply(static_cast<uint32_t>(cfg.constants.tickFrequency));
      case 0x05:
        if (d != "03") return Refusal('1');
        if (!streamBegun || taskRuns) return Refusal('2');
        if (run == TrailRun::Points) EndTrailRun(false);
        streamArmed = true;
        diffs.clear();
        reached = 0;
        streamStarted = false;
        qCur[0] = q0[0];
        qCur[1] = q0[1];
        run = TrailRun::Stream;
        TakeAxesForTrail();
        return Reply("");
      case 0x07: {
        if (d.size() != 24) return Refusal('1');
        const uint32_t interval = static_cast<uint32_t>(*hex::ParseMsb(std::string_view(d).substr(16, 8)));
        if (interval == 0) return Refusal('1');
        if (taskRuns) return Refusal('2');
        if (run != TrailRun::None) EndTrailRun(false);
        q0[0] = *I32(d, 0);
        q0[1] = *I32(d, 8);
        intervalUs = interval;
        diffs.clear();
        pendingN.reset();
        startTicks.reset();
        streamBegun = true;
        streamArmed = false;
        return Reply("");
      }
      case 0x08: {
        if (d.size() != 12) return Refusal('1');
        const uint16_t n = static_cast<uint16_t>(*hex::ParseMsb(std::string_view(d).substr(0, 4)));
        const uint32_t c = static_cast<uint32_t>(*hex::ParseMsb(std::string_view(d).substr(4, 8)));
        if (!streamArmed || taskRuns || n > Free()) return Refusal('2');
        if (n == 0) {
          out.replies.push_back(ValueReply(static_cast<uint32_t>(Free())));
          return Reply("");
        }
        pendingN = n;
        pendingC = c;
        pendingSinceReal = realNow;
        return Reply("");
      }
      case 0x0A:
        if (d.size() != 16) return Refusal('1');
        return Reply(Steps32(axes[0].s.position) + "," + Steps32(axes[1].s.position));
      case 0x0B: {
        if (d.size() != 16) return Refusal('1');
        const int64_t t = *I64(d, 0);
        const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(t) & 0xFFFF);
        if (low >= 0xD901) ++counters.forbiddenTimeSettings;
        clockC0 = t;
        clockT0 = simNow;
        return Reply("");
      }
      case 0x0C:
        if (d.size() != 16) return Refusal('1');
        if (taskRuns) return Refusal('2');
        startTicks = *I64(d, 0);
        return Reply("");
      case 0x0D:
      case 0x0E: {
        if (d.size() != (sub == 0x0D ? 48u : 32u)) return Refusal('1');
        TrailPoint p;
        p.ticks = *I64(d, 0);
        p.p1 = *I32(d, 16);
        p.p2 = *I32(d, 24);
        if (sub == 0x0D) {
          p.v1 = *I32(d, 32);
          p.v2 = *I32(d, 40);
        }
        const int64_t now = TicksNow();
        if (p.ticks > now && !fullBuffer) {
          if (taskRuns || run == TrailRun::Stream) return Refusal('2');
          QueuePoint(p);
        }
        const uint32_t free = fullBuffer ? 0 : static_cast<uint32_t>(Free());
        return Reply(Positions() + Ticks() + hex::Msb(free, 4));
      }
      case 0x0F:
        if (d != "00000000") return Refusal('1');
        return Reply(Positions() + Ticks());
      default:
        return Refusal('0');
    }
  }

  void QueuePoint(const TrailPoint& p) {
    auto it = std::lower_bound(points.begin(), points.end(), p.ticks,
                               [](const TrailPoint& q, int64_t t) { return q.ticks < t; });
    if (it != points.end() && it->ticks == p.ticks) {
      *it = p;
    } else {
      if (Free() <= 0) return;
      it = points.insert(it, p);
    }
    if (run != TrailRun::Points) {
      run = TrailRun::Points;
      TakeAxesForTrail();
    }
    if (it == points.begin()) {
      // A new first target: the segment to it starts where the axes stand now.
      segFrom[0] = axes[0].s.position;
      segFrom[1] = axes[1].s.position;
      segFromTicks = TicksAt(simNow);
    }
  }

  FrameOutcome Block(const Bytes& block) {
    FrameOutcome out;
    if (!pendingN || block.size() != static_cast<size_t>(*pendingN) * 4) {
      out.note = "ignored";
      return out;
    }
    const uint16_t n = *pendingN;
    pendingN.reset();
    uint32_t sum = 0;
    std::vector<std::pair<int16_t, int16_t>> got;
    got.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const uint16_t d1 = static_cast<uint16_t>(block[4 * i] | (block[4 * i + 1] << 8));
      const uint16_t d2 = static_cast<uint16_t>(block[4 * i + 2] | (block[4 * i + 3] << 8));
      sum ^= (static_cast<uint32_t>(d2) << 16) | d1;
      got.emplace_back(static_cast<int16_t>(d1), static_cast<int16_t>(d2));
    }
    if (sum != pendingC) {
      ++counters.checksumMismatches;
      out.replies.push_back(Refusal('1'));
      out.note = "refused";
      return out;
    }
    if (!streamArmed || static_cast<int>(n) > Free()) {
      out.replies.push_back(Refusal('2'));
      out.note = "refused";
      return out;
    }
    diffs.insert(diffs.end(), got.begin(), got.end());
    out.replies.push_back(ValueReply(static_cast<uint32_t>(Free())));
    return out;
  }

  // ---------------------------------------------------------------- power cycle
  void PowerCycle() {
    for (Axis& a : axes) {
      a.s.owner = Owner::Host;
      a.s.motion = Motion::Stopped;
      a.s.velocity = 0;
      a.s.initialised = false;
      a.gotoActive = false;
      a.stuckLatched = false;
    }
    run = TrailRun::None;
    points.clear();
    diffs.clear();
    pendingN.reset();
    streamBegun = streamArmed = streamStarted = false;
    startTicks.reset();
    task.phase = TaskPhase::Idle;
    task.mode = 0;
    task.count = 0;
    taskWifiOff = false;
    busyUntilSim = std::numeric_limits<int64_t>::min();
    applyUntilSim = std::numeric_limits<int64_t>::min();
    hold32 = Hold{};
    hold128 = Hold{};
    for (bool& v : snapshotValid) v = false;
    wifiLibOff = wifiCmdOff = wifiCmdPermanent = false;
    restartUntilReal = std::numeric_limits<int64_t>::min();
    selected = 0;
    clockC0 = 0;
    clockT0 = simNow;
    light = false;
    lightOffSim.reset();
    haveLastFrame = false;
    RestoreOptions();
    SyncStatus();
    if (regs[kRegAutoRun] != 0 && haveLastTask) {
      StartTask(lastMode, lastLatched);
      busyUntilSim = std::numeric_limits<int64_t>::min();
    }
  }
};

// -------------------------------------------------------------------- public surface

DeviceModel::DeviceModel(ModelConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
DeviceModel::~DeviceModel() = default;

void DeviceModel::AdvanceTo(int64_t simMs, int64_t realMs) { impl_->Advance(simMs, realMs); }

FrameOutcome DeviceModel::HandleFrame(const Bytes& frame, Link /*link*/, int64_t simMs, int64_t realMs) {
  Impl& m = *impl_;
  m.Advance(simMs, realMs);
  FrameOutcome out;
  const bool isWrite = frame.size() >= 2 && frame[0] == ':' && frame[1] == 'N';
  if (isWrite && m.haveLastFrame && frame == m.lastFrame &&
      m.realNow - m.lastFrameReal <= m.cfg.timings.retransmissionWindowMs) {
    // The host's retry of a write whose reply was lost: answer as before, do not act again.
    ++m.counters.retransmissions;
    out.replies.push_back(m.lastReply.empty() ? Reply("") : m.lastReply);
    out.note = "retransmission";
  } else {
    out = m.Handle(frame);
    if (out.note.empty() && !out.replies.empty() && out.replies.front().front() == '!') out.note = "refused";
  }
  m.lastFrame = frame;
  m.lastFrameReal = m.realNow;
  m.haveLastFrame = true;
  m.lastReply = out.replies.empty() ? Bytes{} : out.replies.front();
  // The frame may have changed what the clock-driven parts do from now on.
  m.Advance(m.simNow, m.realNow);
  return out;
}

size_t DeviceModel::PendingRawBlockBytes() const {
  return impl_->pendingN ? static_cast<size_t>(*impl_->pendingN) * 4 : 0;
}

FrameOutcome DeviceModel::HandleRawBlock(const Bytes& block, Link /*link*/, int64_t simMs, int64_t realMs) {
  Impl& m = *impl_;
  m.Advance(simMs, realMs);
  FrameOutcome out = m.Block(block);
  m.lastFrame = block;
  m.lastFrameReal = m.realNow;
  m.haveLastFrame = true;
  m.lastReply = out.replies.empty() ? Bytes{} : out.replies.front();
  return out;
}

bool DeviceModel::WifiOn() const { return impl_->OffReason() == WifiOffReason::None; }
int DeviceModel::SelectedRegister() const { return impl_->selected; }

uint8_t DeviceModel::peek(uint16_t addr) const { return impl_->Live(addr); }
uint32_t DeviceModel::peekInt(uint16_t addr, int width) const {
  uint32_t v = 0;
  width = std::clamp(width, 1, 4);
  for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(impl_->Live(static_cast<uint16_t>(addr + i))) << (8 * i);
  return v;
}
void DeviceModel::poke(uint16_t addr, uint8_t v) { impl_->regs[addr] = v; }
void DeviceModel::pokeInt(uint16_t addr, uint32_t v, int width) { impl_->PutInt(addr, v, std::clamp(width, 1, 4)); }
char DeviceModel::writeRegister(uint16_t addr, uint8_t v) {
  const char r = impl_->Write(addr, v);
  impl_->Advance(impl_->simNow, impl_->realNow);
  return r;
}
std::string DeviceModel::deviceName() const { return impl_->GetText(kRegApSsid, 32); }
void DeviceModel::setDeviceName(const std::string& name) { impl_->PutText(kRegApSsid, 32, name.substr(0, 32)); }

AxisState DeviceModel::axis(int digit) const {
  const Impl::Axis& a = impl_->axes[digit == 2 ? 1 : 0];
  AxisState s = a.s;
  const std::string st = impl_->StatusReply(digit == 2 ? 1 : 0);
  s.reportsRunning = st[1] == '1';
  return s;
}
void DeviceModel::setAxisPosition(int digit, double steps) {
  Impl::Axis& a = impl_->axes[digit == 2 ? 1 : 0];
  const double delta = steps - a.s.position;
  if (a.gotoActive) a.gotoTarget += delta;
  if (a.s.owner == Owner::Task) impl_->task.startPosition += delta;
  a.s.position = steps;
}
void DeviceModel::setAxisInitialised(int digit, bool initialised) {
  impl_->axes[digit == 2 ? 1 : 0].s.initialised = initialised;
}

TaskState DeviceModel::task() const {
  TaskState t = impl_->task;
  t.busy = impl_->simNow < impl_->busyUntilSim;
  return t;
}

TrailState DeviceModel::trail() const {
  const Impl& m = *impl_;
  TrailState t;
  t.run = m.run;
  t.points.assign(m.points.begin(), m.points.end());
  t.streamBegun = m.streamBegun;
  t.streamArmed = m.streamArmed;
  t.q0[0] = m.q0[0];
  t.q0[1] = m.q0[1];
  t.intervalUs = m.intervalUs;
  t.startTicks = m.startTicks;
  t.queuedDifferences = m.diffs.size();
  t.pendingCount = m.pendingN;
  t.pendingChecksum = m.pendingC;
  t.capacity = m.Capacity();
  t.free = m.fullBuffer ? 0 : m.Free();
  t.ticksNow = m.TicksNow();
  return t;
}

Counters DeviceModel::counters() const { return impl_->counters; }

WifiState DeviceModel::wifi() const {
  WifiState w;
  w.reason = impl_->OffReason();
  w.on = w.reason == WifiOffReason::None;
  w.active = impl_->active;
  return w;
}

bool DeviceModel::finderLight() const { return impl_->light; }
Profile DeviceModel::profile() const { return impl_->prof; }
int64_t DeviceModel::controllerTicks() const { return impl_->TicksNow(); }

void DeviceModel::setWifi(bool on) {
  Impl& m = *impl_;
  if (!on) {
    m.wifiLibOff = true;
    return;
  }
  m.wifiLibOff = false;
  m.wifiCmdOff = false;
  m.wifiCmdPermanent = false;
  m.restartUntilReal = std::numeric_limits<int64_t>::min();
  m.taskWifiOff = false;
}

void DeviceModel::powerCycle() { impl_->PowerCycle(); }
void DeviceModel::setProfile(Profile profile) { impl_->prof = profile; }
void DeviceModel::setConstants(const DeviceConstants& constants) {
  impl_->cfg.constants = constants;
  impl_->cfg.constants.bufferSlots = std::clamp(constants.bufferSlots, 1, 65535);
}
void DeviceModel::setTimings(const Timings& timings) { impl_->cfg.timings = timings; }

void DeviceModel::holdBusy(uint16_t reg, int reads, uint8_t value) {
  Impl::Hold* h = reg == kRegRun ? &impl_->hold32 : reg == kRegWifiApply ? &impl_->hold128 : nullptr;
  if (!h) return;
  h->reads = std::max(0, reads);
  h->value = value;
}

void DeviceModel::setStuckAxis(int digit, bool stuck) {
  Impl::Axis& a = impl_->axes[digit == 2 ? 1 : 0];
  a.s.stuck = stuck;
  if (!stuck) a.stuckLatched = false;
}

void DeviceModel::setFullBuffer(bool full) { impl_->fullBuffer = full; }

}  // namespace tracker_sim
