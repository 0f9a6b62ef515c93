// The motor controller's connect sequence and the step and speed conversions.
#include <cmath>

#include "core/clock.h"
#include "core/mc_halvorn.h"

namespace HV {

namespace {

constexpr int kFastBaud = 115200;
constexpr double kPointOneDegree = 0.0017453292519943296;

}  // namespace

int CProtocolHalvorn::AngleToSteps(int axis, double radians) const {
  return RoundToInt(stepsPerRadian[CMount::Idx(axis)] * radians);
}

double CProtocolHalvorn::StepsToAngle(int axis, int steps) const {
  return steps * radiansPerStep[CMount::Idx(axis)];
}

int CProtocolHalvorn::SpeedToStepPeriod(int axis, double radiansPerSecond) const {
  if (radiansPerSecond == 0.0 || std::isnan(radiansPerSecond)) return 0;
  return RoundToInt(speedFactor[CMount::Idx(axis)] * (1.0 / radiansPerSecond));
}

double CProtocolHalvorn::StepPeriodToSpeed(int axis, int period) const {
  if (period == 0) return 0.0;
  return (1.0 / period) * speedFactor[CMount::Idx(axis)];
}

int CProtocolHalvorn::Initialize() {
  CMC_Halvorn& m = *mount;
  if (!m.stream || !m.stream->IsOpen()) return kResultNoReply0;

  m.ctsIgnore = !m.ProbeLine();
  m.EchoTest();

  // Line speed: prefer 115200 on a serial line, switching the controller when it needs it.
  if (auto* serial = dynamic_cast<ISerialStreamComm*>(m.stream.get())) {
    const int current = serial->GetBaudRate();
    if (current != kFastBaud) {
      serial->SetBaudRate(kFastBaud);
      if (m.ReadMotorBoardVersion(0) != kResultOk) {
        serial->SetBaudRate(current);
        if (m.SwitchBaudRate(kFastBaud) == kResultOk) serial->SetBaudRate(kFastBaud);
      }
    }
  }

  // Board versions: each at most twice, 200 ms apart.
  auto readVersion = [&m](int axis) {
    int r = m.ReadMotorBoardVersion(axis);
    if (r == kResultOk) return r;
    SleepMs(200);
    return m.ReadMotorBoardVersion(axis);
  };
  int r = kResultOk;
  if (!boardVersion[0].HasValue()) {
    r = readVersion(0);
    if (r != kResultOk) return r;
  }
  if (!m.singleAxis) {
    r = readVersion(1);
    if (r != kResultOk) return r;
  }
  const int version0 = boardVersion[0].Value();
  const int boardId = version0 & 0xFF;
  if (boardId >= 0x80) m.lineEcho = true;

  r = m.ReadCapabilities(0, nullptr);
  if (r != kResultOk && r != kResultRefused) return r;

  if ((boardId == 0x80 || boardId == 0x81 || boardId == 0x82) && (version0 & 0xFFFF00) <= 0x010900)
    m.angleSetting[0] = kPointOneDegree;

  const int axes = m.singleAxis ? 1 : 2;
  const uint8_t caps = m.capabilityFlags.load();
  if (caps & 0x01) {
    for (int axis = 0; axis < axes; ++axis) {
      if (!m.featureSwitch[axis].hasValue) continue;
      r = m.ApplyFeatureSwitch(axis);
      if (r != kResultOk) return r;
    }
  }
  if ((caps & 0x10) && m.outputLevel.hasValue) {
    r = m.ApplyOutputLevel();
    if (r != kResultOk) return r;
  }
  for (int axis = 0; axis < axes; ++axis) {
    if (!m.guideRate[axis].hasValue) continue;
    r = m.ApplyGuideRate(axis);
    if (r != kResultOk && r != kResultRefused) return r;
  }

  for (int axis = 0; axis < axes; ++axis) {
    r = m.ReadStepsPerRevolution(axis);
    if (r != kResultOk) return r;
  }
  r = m.ReadTimerFrequency(0);
  if (r != kResultOk) return r;
  m.timerFrequency[1] = m.timerFrequency[0];

  for (int axis = 0; axis < axes; ++axis) {
    r = m.ReadHighSpeedRatio(axis);
    if (r != kResultOk) return r;
  }
  if (!m.lineEcho.load()) {
    for (int axis = 0; axis < axes; ++axis) {
      r = m.ReadSValue(axis);
      if (r != kResultOk) return r;
    }
  }
  r = m.InitAxes();
  if (r != kResultOk) return r;

  for (int axis = 0; axis < 2; ++axis) {
    // Truncated towards zero; the product is finite (at most 2^24 steps per turn).
    m.gotoHighSpeedThreshold[axis] =
        static_cast<int32_t>(stepsPerRadian[axis] * CMC_Halvorn::kGotoHighSpeedRate);
    m.brakeDistance[axis] = CMC_Halvorn::kDefaultBrakeDistance;
  }
  return kResultOk;
}

}  // namespace HV
