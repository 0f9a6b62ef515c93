// The tracker's device model. See device_model.h. The register map, the task engine, the axes and
// the trail are parts of their own; here is the command dispatch, the write side effects, the
// Wi-Fi state, and which part drives each axis. Everything here runs under the caller's lock.
#include "sim/device_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "sim/axis_model.h"
#include "sim/model_hex.h"
#include "sim/register_map.h"
#include "sim/task_engine.h"
#include "sim/trail.h"

namespace tracker_sim {
namespace {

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
  ModelConfig cfg;
  Profile prof;
  RegisterMap regs;
  uint16_t selected = 0;
  AxisModel axes[2];
  TaskEngine task;
  Trail trail;

  int64_t simNow = 0;
  int64_t realNow = 0;
  bool advanced = false;

  // Wi-Fi.
  bool wifiLibOff = false;
  bool wifiCmdOff = false;
  int64_t wifiCmdUntilReal = 0;
  bool wifiCmdPermanent = false;
  int64_t restartUntilReal = std::numeric_limits<int64_t>::min();
  bool taskWifiOff = false;     // the running task's register 72
  int64_t graceEndReal = 0;

  // Finder light.
  bool light = false;
  std::optional<int64_t> lightOffSim;

  Counters counters;

  // Retransmission detection.
  Bytes lastFrame;
  int64_t lastFrameReal = 0;
  bool haveLastFrame = false;
  Bytes lastReply;

  explicit Impl(ModelConfig c)
      : cfg(std::move(c)), prof(cfg.profile), regs(cfg.name), task(cfg, prof), trail(cfg.constants) {
    cfg.constants.bufferSlots = std::clamp(cfg.constants.bufferSlots, 1, 65535);
  }

  // ---------------------------------------------------------------- register writes
  // An 'N' write with its side effects: '=' or the refusal digit.
  char Write(uint16_t addr, uint8_t v) {
    if (RegisterMap::IsReadOnly(addr)) return '2';
    switch (addr) {
      case kRegRun:
        return WriteRun(v);
      case kRegLedOn:
        if (v != 0 && prof == Profile::V3_10) {
          light = true;
          uint32_t secs = regs.GetInt(kRegLedAutoOff, 4);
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
        if (v != 0 && !regs.ApplyBusy(simNow)) {
          regs.ApplyWifi();
          ++counters.applies;
          regs.StartApplyBusy(simNow, cfg.timings.apply128Ms);
          if (cfg.timings.restartWindowMs > 0) restartUntilReal = realNow + cfg.timings.restartWindowMs;
        }
        return '=';
      case kRegCommit:
        if (v != 0) {
          regs.SaveOptions();
          ++counters.commits;
        }
        return '=';
      default:
        regs.Set(addr, v);
        return '=';
    }
  }

  char WriteRun(uint8_t v) {
    if (v == 0) {
      StopTaskCommand(true);
      return '=';
    }
    if (v > 4) return '1';
    if (regs.RunBusy(simNow)) return v == regs.RunBusyMode() ? '=' : '2';
    StartTask(v, task.Latch(regs));
    return '=';
  }

  // ---------------------------------------------------------------- who drives the axes
  // A start hands axis 1 to the task (ending any trail run first).
  void StartTask(int mode, const LatchedTask& l) {
    if (trail.Run() != TrailRun::None) EndTrailRun(false);
    AxisModel& a = axes[0];
    task.Start(mode, l, simNow, a.s.position);
    a.s.owner = Owner::Task;
    a.Halt();
    a.lastBackward = l.reg40 != 0;
    regs.StartRunBusy(simNow, cfg.timings.busy32Ms, mode);
    taskWifiOff = l.reg72 != 0;
    graceEndReal = realNow + cfg.timings.wifiGraceMs;
    ++counters.starts;
    task.SyncStatus(regs);
  }

  // Stop by command: register 0 clears at once, axis 1 ramps (or halts) from its task speed.
  void StopTask(bool ramp) {
    if (!task.Active()) return;
    AxisModel& a = axes[0];
    const double v = task.VelocityAt(simNow);
    a.s.owner = Owner::Host;
    a.gotoActive = false;
    a.StartStop(v, ramp, simNow, cfg.constants);
    task.Stop();
    taskWifiOff = false;
    ++counters.stops;
    task.SyncStatus(regs);
  }

  // A stop by command (0 into 32, 'K' or 'L' on axis 1): the device accepts a new task at once, so
  // the run gate opens even inside its busy window.
  void StopTaskCommand(bool ramp) {
    StopTask(ramp);
    regs.OpenRunGate();
  }

  // The task's finish hold ran out: axis 1 back to the host, standing.
  void TaskEnded() {
    axes[0].s.owner = Owner::Host;
    axes[0].s.motion = Motion::Stopped;
    axes[0].s.velocity = 0;
    taskWifiOff = false;
  }

  void TakeAxesForTrail() {
    for (AxisModel& a : axes) {
      a.s.owner = Owner::Trail;
      a.Halt();
    }
  }

  // Ends a trail run: both axes back to the host, ramping from their trail speeds when asked.
  void EndTrailRun(bool ramp) {
    double v[2];
    trail.Velocity(v);
    trail.Clear();
    for (int i = 0; i < 2; ++i) {
      AxisModel& a = axes[i];
      if (a.s.owner != Owner::Trail) continue;
      a.s.owner = Owner::Host;
      a.gotoActive = false;
      a.StartStop(v[i], ramp, simNow, cfg.constants);
    }
  }

  double* Positions(double out[2]) const {
    out[0] = axes[0].s.position;
    out[1] = axes[1].s.position;
    return out;
  }

  // ---------------------------------------------------------------- Wi-Fi
  WifiOffReason OffReason() const {
    if (wifiLibOff) return WifiOffReason::Library;
    if (wifiCmdOff && (wifiCmdPermanent || realNow < wifiCmdUntilReal)) return WifiOffReason::Command;
    if (realNow < restartUntilReal) return WifiOffReason::Restart;
    if (task.Active() && taskWifiOff && realNow >= graceEndReal) return WifiOffReason::Task;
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
    for (AxisModel& a : axes) a.Advance(from, sim, cfg.constants);
    const TaskEngine::Step ts = task.Advance(simNow);
    if (ts.drives) axes[0].MoveTo(ts.position);
    if (ts.ended) TaskEnded();
    if (ts.ran) task.SyncStatus(regs);
    double pos[2];
    const Trail::Step tr = trail.Advance(simNow, Positions(pos));
    if (tr.moves)
      for (int i = 0; i < 2; ++i) axes[i].MoveTo(tr.pos[i]);
    if (tr.ended) EndTrailRun(false);
    if (light && lightOffSim && simNow >= *lightOffSim) {
      light = false;
      lightOffSim.reset();
    }
    trail.ExpireHeader(realNow, cfg.timings.headerExpiryMs);
    if (wifiCmdOff && !wifiCmdPermanent && realNow >= wifiCmdUntilReal) wifiCmdOff = false;
  }

  // ---------------------------------------------------------------- commands
  std::string StatusReply(int idx) const { return axes[idx].Status(task.Holding()); }

  std::string Steps32(double p) const { return hex::Msb(Low32(RoundSteps(p)), 8); }
  std::string PositionsText() const { return Steps32(axes[0].s.position) + Steps32(axes[1].s.position); }
  std::string Ticks() const { return hex::Msb(static_cast<uint64_t>(trail.TicksNow(simNow)), 16); }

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
    AxisModel& a = axes[idx];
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
        a.SetPosition(static_cast<double>(static_cast<int64_t>(*v) - 0x800000));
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
        if (a.s.motion == Motion::Running && !a.gotoActive) a.s.velocity = a.SlewVelocity(cfg.constants);
        return Reply("");
      }
      case 'J':
        if (!noData) return Refusal('1');
        if (!hostOwned) return Refusal('2');
        if (a.s.motion == Motion::Running) return Reply("");
        // A slew on its stop ramp still reports running: a host whose mode cache the stop
        // cleared sends it only 'I' and 'J', expecting the slew to go on at the new period.
        if (a.s.motion == Motion::Stopping && (a.s.gotoMode || a.gotoActive)) return Reply("");
        return a.StartMotion(cfg.constants) ? Reply("") : Refusal('2');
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
        return Reply(hex::Msb(regs.ReadForHost(selected, simNow), 2));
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

  // 'K' / 'L': the stop goes to whoever drives the axis.
  void StopCommand(int idx, bool ramp) {
    AxisModel& a = axes[idx];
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
    a.StartStop(a.s.velocity, ramp, simNow, cfg.constants);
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
    const bool taskRuns = task.Active();
    switch (sub) {
      case 0x00:
        if (d != "06") return Refusal('1');
        return ValueReply(static_cast<uint32_t>(cfg.constants.tickFrequency));
      case 0x05:
        if (d != "03") return Refusal('1');
        if (!trail.StreamBegun() || taskRuns) return Refusal('2');
        if (trail.Run() == TrailRun::Points) EndTrailRun(false);
        trail.ArmStream();
        TakeAxesForTrail();
        return Reply("");
      case 0x07: {
        if (d.size() != 24) return Refusal('1');
        const uint32_t interval = static_cast<uint32_t>(*hex::ParseMsb(std::string_view(d).substr(16, 8)));
        if (interval == 0) return Refusal('1');
        if (taskRuns) return Refusal('2');
        if (trail.Run() != TrailRun::None) EndTrailRun(false);
        trail.BeginStream(*I32(d, 0), *I32(d, 8), interval);
        return Reply("");
      }
      case 0x08: {
        if (d.size() != 12) return Refusal('1');
        const uint16_t n = static_cast<uint16_t>(*hex::ParseMsb(std::string_view(d).substr(0, 4)));
        const uint32_t c = static_cast<uint32_t>(*hex::ParseMsb(std::string_view(d).substr(4, 8)));
        if (!trail.StreamArmed() || taskRuns || n > trail.Free()) return Refusal('2');
        if (n == 0) {
          out.replies.push_back(ValueReply(static_cast<uint32_t>(trail.Free())));
          return Reply("");
        }
        trail.SetHeader(n, c, realNow);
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
        trail.SetClock(t, simNow);
        return Reply("");
      }
      case 0x0C:
        if (d.size() != 16) return Refusal('1');
        if (taskRuns) return Refusal('2');
        trail.SetStartTicks(*I64(d, 0));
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
        const int64_t now = trail.TicksNow(simNow);
        if (p.ticks > now && !trail.FullBuffer()) {
          if (taskRuns || trail.Run() == TrailRun::Stream) return Refusal('2');
          double pos[2];
          if (trail.QueuePoint(p, Positions(pos), simNow)) TakeAxesForTrail();
        }
        const uint32_t free = trail.FullBuffer() ? 0 : static_cast<uint32_t>(trail.Free());
        return Reply(PositionsText() + Ticks() + hex::Msb(free, 4));
      }
      case 0x0F:
        if (d != "00000000") return Refusal('1');
        return Reply(PositionsText() + Ticks());
      default:
        return Refusal('0');
    }
  }

  FrameOutcome Block(const Bytes& block) {
    FrameOutcome out;
    switch (trail.TakeBlock(block)) {
      case Trail::BlockResult::Ignored:
        out.note = "ignored";
        break;
      case Trail::BlockResult::ChecksumMismatch:
        ++counters.checksumMismatches;
        out.replies.push_back(Refusal('1'));
        out.note = "refused";
        break;
      case Trail::BlockResult::Refused:
        out.replies.push_back(Refusal('2'));
        out.note = "refused";
        break;
      case Trail::BlockResult::Accepted:
        out.replies.push_back(ValueReply(static_cast<uint32_t>(trail.Free())));
        break;
    }
    return out;
  }

  // ---------------------------------------------------------------- power cycle
  void PowerCycle() {
    for (AxisModel& a : axes) {
      a.s.owner = Owner::Host;
      a.s.motion = Motion::Stopped;
      a.s.velocity = 0;
      a.s.initialised = false;
      a.gotoActive = false;
      a.stuckLatched = false;
    }
    trail.PowerCycle(simNow);
    task.PowerCycle();
    taskWifiOff = false;
    regs.PowerCycle();
    wifiLibOff = wifiCmdOff = wifiCmdPermanent = false;
    restartUntilReal = std::numeric_limits<int64_t>::min();
    selected = 0;
    light = false;
    lightOffSim.reset();
    haveLastFrame = false;
    task.SyncStatus(regs);
    if (regs.Get(kRegAutoRun) != 0 && task.HasLastRun()) {
      StartTask(task.LastMode(), task.LastLatched());
      regs.OpenRunGate();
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

size_t DeviceModel::PendingRawBlockBytes() const { return impl_->trail.PendingBlockBytes(); }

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

uint8_t DeviceModel::peek(uint16_t addr) const { return impl_->regs.Live(addr, impl_->simNow); }
uint32_t DeviceModel::peekInt(uint16_t addr, int width) const {
  uint32_t v = 0;
  width = std::clamp(width, 1, 4);
  for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(peek(static_cast<uint16_t>(addr + i))) << (8 * i);
  return v;
}
void DeviceModel::poke(uint16_t addr, uint8_t v) { impl_->regs.Set(addr, v); }
void DeviceModel::pokeInt(uint16_t addr, uint32_t v, int width) { impl_->regs.PutInt(addr, v, std::clamp(width, 1, 4)); }
char DeviceModel::writeRegister(uint16_t addr, uint8_t v) {
  const char r = impl_->Write(addr, v);
  impl_->Advance(impl_->simNow, impl_->realNow);
  return r;
}
std::string DeviceModel::deviceName() const { return impl_->regs.GetText(kRegApSsid, 32); }
void DeviceModel::setDeviceName(const std::string& name) { impl_->regs.PutText(kRegApSsid, 32, name.substr(0, 32)); }

AxisState DeviceModel::axis(int digit) const {
  const int idx = digit == 2 ? 1 : 0;
  AxisState s = impl_->axes[idx].s;
  const std::string st = impl_->StatusReply(idx);
  s.reportsRunning = st[1] == '1';
  return s;
}
void DeviceModel::setAxisPosition(int digit, double steps) {
  AxisModel& a = impl_->axes[digit == 2 ? 1 : 0];
  if (a.s.owner == Owner::Task) impl_->task.ShiftStart(steps - a.s.position);
  a.SetPosition(steps);
}
void DeviceModel::setAxisInitialised(int digit, bool initialised) {
  impl_->axes[digit == 2 ? 1 : 0].s.initialised = initialised;
}

TaskState DeviceModel::task() const {
  TaskState t = impl_->task.State();
  t.busy = impl_->regs.RunBusy(impl_->simNow);
  return t;
}

TrailState DeviceModel::trail() const { return impl_->trail.State(impl_->simNow); }

Counters DeviceModel::counters() const { return impl_->counters; }

WifiState DeviceModel::wifi() const {
  WifiState w;
  w.reason = impl_->OffReason();
  w.on = w.reason == WifiOffReason::None;
  w.active = impl_->regs.ActiveWifi();
  return w;
}

bool DeviceModel::finderLight() const { return impl_->light; }
Profile DeviceModel::profile() const { return impl_->prof; }
int64_t DeviceModel::controllerTicks() const { return impl_->trail.TicksNow(impl_->simNow); }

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

void DeviceModel::holdBusy(uint16_t reg, int reads, uint8_t value) { impl_->regs.HoldBusy(reg, reads, value); }

void DeviceModel::setStuckAxis(int digit, bool stuck) {
  AxisModel& a = impl_->axes[digit == 2 ? 1 : 0];
  a.s.stuck = stuck;
  if (!stuck) a.stuckLatched = false;
}

void DeviceModel::setFullBuffer(bool full) { impl_->trail.SetFullBuffer(full); }

}  // namespace tracker_sim
