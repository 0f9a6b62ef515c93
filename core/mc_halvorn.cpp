#include "core/mc_halvorn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/observer_location.h"
#include "core/trace.h"
#include "platform/std/exception.h"

namespace HV {

namespace {

// Length of the frame whose reply the calling thread is reading; set around each conversation so
// the reply reader can bound the echo and noise it drops.
thread_local size_t t_frameLength = 0;

char AxisDigit(int32_t axisIndex) { return axisIndex == 0 ? '1' : '2'; }

// One character of a motion mode's first data byte.
char ModeDigit(const MotionMode& m) {
  if (m.highSpeed) return m.gotoMode ? '0' : '3';
  return m.gotoMode ? '2' : '1';
}

// Guide rates the controller knows, as multiples of the sidereal rate, and their characters.
struct GuideRateRow {
  double factor;
  char code;
};
constexpr GuideRateRow kGuideRates[] = {{1.0, '0'}, {0.75, '1'}, {0.5, '2'}, {0.25, '3'}, {0.125, '4'}};

bool IsUpperHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int HexDigitValue(uint8_t c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

}  // namespace

std::vector<uint8_t> EncodeInt24(int32_t value) { return IntToHexLE(value, 3); }

bool ReadMotorReply(IStreamComm& stream, size_t frameLength, std::vector<uint8_t>& reply) {
  reply.clear();
  const size_t maxDropped = frameLength + kMaxNoiseBytesBeyondFrame;
  uint8_t b = 0;
  size_t dropped = 0;
  for (;;) {
    if (stream.Read(&b, 1) != 1) return true;
    if (b == '=' || b == '!') break;
    // An echo of the command or line noise; a line that never stops talking is no reply.
    if (++dropped > maxDropped) {
      stream.ClearRx();
      return true;
    }
  }
  reply.push_back(b);
  if (auto* serial = dynamic_cast<ISerialStreamComm*>(&stream)) serial->SetRTS(false);
  while (reply.back() != '\r') {
    if (reply.size() >= kMaxReplyBytes) {
      // What is left of an oversized reply must not pass for the next attempt's reply.
      stream.ClearRx();
      reply.clear();
      return true;
    }
    if (stream.Read(&b, 1) != 1) {
      // Never hand a cut reply to a caller that could take it as an answer.
      reply.clear();
      return true;
    }
    reply.push_back(b);
  }
  return false;
}

MotionMode MakeMotionMode(bool forward, bool highSpeed, bool gotoMode) {
  MotionMode m;
  m.forward = forward;
  m.highSpeed = highSpeed;
  m.gotoMode = gotoMode;
  m.text[0] = forward ? '+' : '-';
  m.text[1] = highSpeed ? 'H' : 'L';
  m.text[2] = gotoMode ? 'G' : 'S';
  m.text[3] = '\0';
  m.valid = false;
  return m;
}

// ---------------------------------------------------------------------------------------------
// CMC_Halvorn: conversation

CMC_Halvorn::CMC_Halvorn() : protocol(this), axisProtocol(this, &protocol) {}

CMC_Halvorn::~CMC_Halvorn() {
  // Tasks use the command channel and the protocol parts, which go before the shared mount.
  StopMotionTasks();
}

std::vector<uint8_t> CMC_Halvorn::BuildFrame(const MotorCommand& command) {
  std::vector<uint8_t> frame;
  frame.reserve(command.data.size() + 4);
  frame.push_back(':');
  frame.push_back(static_cast<uint8_t>(command.letter));
  frame.push_back(static_cast<uint8_t>(AxisDigit(command.axisIndex)));
  frame.insert(frame.end(), command.data.begin(), command.data.end());
  frame.push_back('\r');
  return frame;
}

int CMC_Halvorn::Conv(const MotorCommand& command, std::vector<uint8_t>* reply) {
  return HVConv(BuildFrame(command), command.axisIndex, reply);
}

int CMC_Halvorn::HVConv(const std::vector<uint8_t>& frame, int axisIndex,
                        std::vector<uint8_t>* reply) {
  std::vector<uint8_t> local;
  std::vector<uint8_t>& r = reply ? *reply : local;
  r.clear();
  const size_t saved = t_frameLength;
  t_frameLength = frame.size();
  const bool failed = CUART::Conv(frame, r);
  t_frameLength = saved;
  if (failed || r.empty()) return axisIndex == 0 ? kResultNoReply0 : kResultNoReply1;
  if (r[0] == '!') {
    const std::vector<uint8_t> f = BytesToPrintable(frame, true);
    const std::vector<uint8_t> p = BytesToPrintable(r, true);
    Trace("HVConv: Cmd=%d [%s] Error-resp=%d [%s]", static_cast<int>(frame.size()),
          reinterpret_cast<const char*>(f.data()), static_cast<int>(r.size()),
          reinterpret_cast<const char*>(p.data()));
    return kResultRefused;
  }
  return kResultOk;
}

bool CMC_Halvorn::ReadReply(std::vector<uint8_t>& reply) {
  return ReadMotorReply(*stream, t_frameLength, reply);
}

int CMC_Halvorn::Inquire(const MotorCommand& command, int64_t& value) {
  std::vector<uint8_t> reply;
  const int r = Conv(command, &reply);
  if (r != kResultOk) return r;
  const size_t len = reply.size();
  if (len != 4 && len != 6 && len != 8) return kResultRefused;
  int64_t v = 0;
  if (!HexToInt64LE(SubBytes(reply, 1, static_cast<unsigned>(len - 1)), v)) return kResultRefused;
  value = v;
  return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Builders and single commands

MotorCommand CMC_Halvorn::MakeFeatureCommand(int axisIndex, int value) {
  return {axisIndex, 'W', EncodeInt24(value)};
}

MotorCommand CMC_Halvorn::MakeExtendedCommand(int axisIndex, uint8_t subCommand,
                                              const std::vector<uint8_t>& data) {
  std::vector<uint8_t> d = IntToHexBE(subCommand, 1);
  d.insert(d.end(), data.begin(), data.end());
  return {axisIndex, 'X', d};
}

MotorCommand CMC_Halvorn::MakeExtendedCommand00(int axisIndex, uint8_t argument) {
  return MakeExtendedCommand(axisIndex, 0x00, IntToHexBE(argument, 1));
}

MotorCommand CMC_Halvorn::MakeExtendedCommand05(int axisIndex, uint8_t argument) {
  return MakeExtendedCommand(axisIndex, 0x05, IntToHexBE(argument, 1));
}

MotorCommand CMC_Halvorn::MakeCapabilityCommand(int axisIndex, int value) {
  return {axisIndex, 'q', EncodeInt24(value)};
}

int CMC_Halvorn::InitAxes() {
  const int r = Conv({0, 'F', {}}, nullptr);
  if (r != kResultOk) return r;
  return Conv({1, 'F', {}}, nullptr);
}

int CMC_Halvorn::SetMotionMode(int axis, const MotionMode& mode) {
  char direction = mode.forward ? '0' : '1';
  if (CObserverLocation::Instance()->GetLatitude() < 0) direction = static_cast<char>(direction + 2);
  const std::vector<uint8_t> data = {static_cast<uint8_t>(ModeDigit(mode)),
                                     static_cast<uint8_t>(direction)};
  const int r = Conv({axis, 'G', data}, nullptr);
  std::lock_guard<std::mutex> lock(modeMutex_);
  MotionMode& entry = modeCache_[Idx(axis)];
  if (r == kResultOk) {
    entry = MakeMotionMode(mode.forward, mode.highSpeed, mode.gotoMode);
    entry.valid = true;
  } else {
    entry.valid = false;
  }
  return r;
}

int CMC_Halvorn::SetGotoDistance(int axis, int steps) {
  return Conv({axis, 'H', EncodeInt24(steps)}, nullptr);
}

int CMC_Halvorn::SetBrakeDistance(int axis, int steps) {
  return Conv({axis, 'M', EncodeInt24(steps)}, nullptr);
}

int CMC_Halvorn::StartMotion(int axis) { return Conv({axis, 'J', {}}, nullptr); }

int CMC_Halvorn::SetStepPeriod(int axis, int period) {
  return Conv({axis, 'I', EncodeInt24(period)}, nullptr);
}

int CMC_Halvorn::SwitchBaudRate(unsigned baud) {
  const unsigned value = baud / 100 * 256 + 13;
  return Conv(MakeFeatureCommand(0, static_cast<int>(value)), nullptr);
}

MotionMode CMC_Halvorn::GetMotionModeCache(int axis) const {
  std::lock_guard<std::mutex> lock(modeMutex_);
  return modeCache_[Idx(axis)];
}

void CMC_Halvorn::InvalidateMotionMode(int axis) {
  std::lock_guard<std::mutex> lock(modeMutex_);
  modeCache_[Idx(axis)].valid = false;
}

// ---------------------------------------------------------------------------------------------
// Inquiries of the connect sequence

bool CMC_Halvorn::EchoTest() {
  std::lock_guard<std::mutex> lock(mutex);
  IStreamComm* const s = stream.get();
  if (echoTestSkip.load() || s == nullptr) {
    lineEcho = false;
    return false;
  }
  auto* serial = dynamic_cast<ISerialStreamComm*>(s);
  if (serial) {
    serial->SetRTS(true);
    SleepMs(20);
  }
  s->ClearRx();
  s->ClearTx();
  const uint8_t colon = ':';
  s->Write(&colon, 1);
  uint8_t b = 0;
  const int n = s->Read(&b, 1);
  if (n == 1 && b == ':') {
    lineEcho = true;
    if (serial) serial->SetRTS(false);
    return true;
  }
  // RTS stays raised; the next attempt's end drops it.
  lineEcho = false;
  return false;
}

int CMC_Halvorn::ReadMotorBoardVersion(int axis) {
  std::vector<uint8_t> reply;
  const int r = Conv({axis, 'e', {}}, &reply);
  if (r != kResultOk) return r;
  if (reply.size() != 8) return kResultRefused;
  int64_t v = 0;
  if (!HexToInt64BE(SubBytes(reply, 1, 7), v)) return kResultRefused;
  protocol.boardVersion[Idx(axis)] = static_cast<int>(v & 0xFFFFFF);
  return kResultOk;
}

int CMC_Halvorn::ReadCapabilities(int axis, std::pair<bool, bool>* out) {
  std::vector<uint8_t> reply;
  const int r = Conv(MakeCapabilityCommand(axis, 1), &reply);
  if (r != kResultOk) return r;
  if (reply.size() != 8) return kResultRefused;
  int d[6] = {};
  for (int i = 0; i < 6; ++i) {
    const uint8_t c = reply[static_cast<size_t>(i) + 1];
    if (!IsUpperHex(c)) return kResultRefused;
    d[i] = HexDigitValue(c);
  }
  const uint8_t old = capabilityFlags.load();
  capabilityFlags.store(static_cast<uint8_t>((old & 0x80) | (d[1] & 0x0F) | ((d[2] & 0x07) << 4)));
  if (out) {
    out->first = d[0] != 0;
    out->second = d[0] > 1;
  }
  return kResultOk;
}

int CMC_Halvorn::ReadStepsPerRevolution(int axis) {
  int64_t v = 0;
  const int r = Inquire({axis, 'a', {}}, v);
  if (r != kResultOk) return r;
  const int boardId = protocol.boardVersion[0].Value() & 0xFF;
  int64_t n = static_cast<uint32_t>(v);
  if (boardId == 0x80) n = 1452951;
  else if (boardId == 0x82) n = 2118424;
  // A controller that claims no steps per turn would make every conversion divide by zero.
  if (n <= 0) return kResultRefused;
  const int i = Idx(axis);
  protocol.stepsPerRadian[i] = static_cast<double>(n) / CProtocolHalvorn::kTwoPi;
  protocol.radiansPerStep[i] = CProtocolHalvorn::kTwoPi / static_cast<double>(n);
  return kResultOk;
}

int CMC_Halvorn::ReadTimerFrequency(int axis) {
  int64_t v = 0;
  const int r = Inquire({axis, 'b', {}}, v);
  if (r != kResultOk) return r;
  // A timer that does not tick would give every speed a zero step period: full speed.
  if (static_cast<int32_t>(v) <= 0) return kResultRefused;
  timerFrequency[Idx(axis)] = static_cast<int32_t>(v);
  for (int i = 0; i < 2; ++i) {
    const double spr = protocol.stepsPerRadian[i];
    protocol.speedFactor[i] = spr > 0.0 ? timerFrequency[0] / spr : 0.0;
  }
  return kResultOk;
}

int CMC_Halvorn::ReadHighSpeedRatio(int axis) {
  int64_t v = 0;
  const int r = Inquire({axis, 'g', {}}, v);
  if (r == kResultOk) highSpeedRatio[Idx(axis)] = static_cast<int32_t>(v);
  return r;
}

int CMC_Halvorn::ReadSValue(int axis) {
  int64_t v = 0;
  const int r = Inquire({axis, 's', {}}, v);
  if (r == kResultOk) sValue[Idx(axis)] = static_cast<int32_t>(v);
  return r;
}

std::array<uint8_t, 3> CMC_Halvorn::GetMotorBoardVersion(int axis) const {
  const int v = protocol.boardVersion[Idx(axis)].Value();
  return {static_cast<uint8_t>((v >> 16) & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
          static_cast<uint8_t>(v & 0xFF)};
}

// ---------------------------------------------------------------------------------------------
// Pending settings

int CMC_Halvorn::ApplyFeatureSwitch(AXISID axis) {
  PendingSetting<bool>& s = featureSwitch[Idx(axis)];
  if (!s.hasValue) throw Exception("Read null");
  const int r = Conv(MakeFeatureCommand(axis, s.value ? 4 : 5), nullptr);
  if (r == kResultOk) s.applied = true;
  return r;
}

int CMC_Halvorn::ApplyOutputLevel() {
  if (!outputLevel.hasValue) throw Exception("Read null");
  double v = outputLevel.value;
  if (std::isnan(v)) v = 0.0;
  const int level = static_cast<int>(std::ceil(std::clamp(v, 0.0, 1.0) * 255.0));
  const std::vector<uint8_t> data = IntToHexBE(level, 1);
  int r = Conv({0, 'V', data}, nullptr);
  if (r != kResultOk) return r;
  r = Conv({1, 'V', data}, nullptr);
  if (r == kResultOk) outputLevel.applied = true;
  return r;
}

int CMC_Halvorn::SetOutputSwitch(bool on) {
  const std::vector<uint8_t> data = {static_cast<uint8_t>(on ? '1' : '0')};
  const int r = Conv({0, 'O', data}, nullptr);
  if (r != kResultOk) return r;
  return Conv({1, 'O', data}, nullptr);
}

int CMC_Halvorn::ApplyGuideRate(AXISID axis) {
  PendingSetting<double>& s = guideRate[Idx(axis)];
  if (!s.hasValue) throw Exception("Read null");
  size_t best = 0;
  double bestDistance = std::fabs(s.value - kGuideRates[0].factor * kSiderealRate);
  for (size_t i = 1; i < std::size(kGuideRates); ++i) {
    const double d = std::fabs(s.value - kGuideRates[i].factor * kSiderealRate);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  const int r = Conv({axis, 'P', {static_cast<uint8_t>(kGuideRates[best].code)}}, nullptr);
  if (r == kResultOk) s.applied = true;
  return r;
}

double CMC_Halvorn::GetGuideRateError() {
  const double x = guideRate[0].value / kSiderealRate;
  const int n = RoundToInt(x);
  const double e1 = std::fabs(x / (static_cast<double>(n) + 1.0) - 1.0);
  const double e2 = std::fabs(x / (static_cast<double>(n) - 1.0) - 1.0);
  return e1 > e2 ? e2 : e1;
}

int CMC_Halvorn::SetAxisPosition(AXISID axis, double radians) {
  const int64_t steps = protocol.AngleToSteps(axis, AxisToMotorAngle(axis, radians));
  const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(steps + 0x800000));
  return Conv({axis, 'E', EncodeInt24(value)}, nullptr);
}

}  // namespace HV
