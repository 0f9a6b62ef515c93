#include "services/lvm_device.h"

#include <numbers>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/mount_halvorn_az.h"
#include "platform/std/time_source.h"

namespace {

using R = DeviceRegister;

constexpr int kOk = 0;
constexpr int kRefused = 4;
constexpr int kNoReply = 100;

double Degrees(double radians) { return radians / std::numbers::pi * 180.0; }

}  // namespace

// ---- the mount: everything this object needs of it ---------------------------------------------

CLVMDevice::CLVMDevice() : mount_(std::make_unique<HV::CMountHalvornAz>()) {
  mount_->singleAxis = true;    // the connect sequence addresses the first axis where it can
  mount_->echoTestSkip = true;  // and leaves out its echo test
}

CLVMDevice::~CLVMDevice() = default;

int CLVMDevice::Conv(char letter, const std::vector<uint8_t>& data, std::vector<uint8_t>* reply) {
  // Register and feature commands all go to the first axis.
  return mount_->Conv(HV::MotorCommand{0, letter, data}, reply);
}

TaskUnits CLVMDevice::GetTaskUnits() const {
  HV::CProtocolHalvorn* p = &mount_->protocol;
  TaskUnits u;
  u.firmware310 = SupportsDithering();
  u.speedToStepPeriod = [p](double v) { return p->SpeedToStepPeriod(0, v); };
  u.stepPeriodToSpeed = [p](int32_t period) { return p->StepPeriodToSpeed(0, period); };
  u.angleToSteps = [p](double a) { return p->AngleToSteps(0, a); };
  u.stepsToAngle = [p](int32_t steps) { return p->StepsToAngle(0, steps); };
  return u;
}

bool CLVMDevice::SupportsDithering() const {
  const auto v = mount_->GetMotorBoardVersion(0);
  return v[0] > 3 || (v[0] == 3 && v[1] > 9);
}

bool CLVMDevice::HasFinderLed() const { return mount_->GetMotorBoardVersion(0)[2] != 10; }

bool CLVMDevice::HasAutoPowerOff() const { return mount_->GetMotorBoardVersion(0)[2] != 10; }

int CLVMDevice::Handshake() {
  int rc = mount_->Initialize();
  if (rc != kOk) return rc;
  std::string name;
  rc = ReadName(name);
  if (rc != kOk) return rc;
  name_ = name;
  rc = ReadStatus(nullptr);
  if (rc != kOk) return rc;
  if (status_.Value().state != 0) {
    rc = ReadTaskParams(nullptr);
    if (rc != kOk) return rc;
  }
  return WriteByte(R::RegHostConnected, 1);
}

int CLVMDevice::SendWifiOff(uint8_t n) {
  return Conv('W', HV::IntToHexLE(268 - n, 3), nullptr);
}

// ---- register primitives ----------------------------------------------------------------------

uint32_t CLVMDevice::NowMs() const { return static_cast<uint32_t>(HV::GetTickMs()); }

RegReadResult CLVMDevice::ReadByte(uint16_t address) {
  int rc = Conv('C', HV::IntToHexLE(address, 2), nullptr);
  if (rc != kOk) return {rc, 0};
  std::vector<uint8_t> reply;
  rc = Conv('n', {}, &reply);
  if (rc != kOk) return {rc, 0};
  int32_t value = 0;
  if (reply.size() != 4 || !HV::HexToIntLE(HV::SubBytes(reply, 1, 3), value)) return {kRefused, 0};
  return {kOk, value};
}

int CLVMDevice::WriteByte(uint16_t address, uint8_t value) {
  const int rc = Conv('C', HV::IntToHexLE(address, 2), nullptr);
  if (rc != kOk) return rc;
  return Conv('N', HV::IntToHexLE(value, 1), nullptr);
}

RegReadResult CLVMDevice::ReadInt(uint16_t address, unsigned count) {
  std::vector<uint8_t> bytes(count, 0);
  for (unsigned i = 0; i < count; ++i) {
    const RegReadResult r = ReadByte(static_cast<uint16_t>(address + i));
    if (r.error != kOk) return r;
    bytes[i] = static_cast<uint8_t>(r.value);
  }
  return {kOk, HV::BytesToIntLE(bytes)};
}

int CLVMDevice::Write32(uint16_t address, int32_t value) {
  RegisterWrites w;
  AppendValue(w, address, static_cast<uint32_t>(value), 4);
  return WriteBytes(w);
}

int CLVMDevice::WriteBytes(const RegisterWrites& writes) {
  for (const RegisterByte& b : writes) {
    const int rc = WriteByte(b.address, b.value);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int CLVMDevice::ReadText(TextField field, std::string& out, int64_t untilMonoMs) {
  std::string text;
  for (uint16_t i = 0; i < field.length; ++i) {
    if (untilMonoMs != INT64_MAX && plat::MonoMs() >= untilMonoMs) return kNoReply;
    const RegReadResult r = ReadByte(static_cast<uint16_t>(field.first + i));
    if (r.error != kOk) return r.error;
    if (r.value == 0) break;
    text.push_back(static_cast<char>(r.value));
  }
  out = std::move(text);
  return kOk;
}

int CLVMDevice::WaitGate(uint16_t address) {
  RegReadResult r = ReadByte(address);
  for (int reReads = 0; r.error == kOk && r.value != 0; ++reReads) {
    if (reReads == kBusyReReads) return kRefused;
    HV::SleepMs(kBusyWaitMs);
    r = ReadByte(address);
  }
  return r.error;
}

// ---- name, status, session ----------------------------------------------------------------------

int CLVMDevice::ReadName(std::string& name, int64_t untilMonoMs) {
  return ReadText(kApSsidField, name, untilMonoMs);
}

int CLVMDevice::ReadStatus(DeviceStatus* out) {
  DeviceStatus s;
  RegReadResult r = ReadByte(R::RegRunState);
  if (r.error != kOk) return r.error;
  s.state = r.value;
  r = ReadInt(R::RegVoltage1, 2);
  if (r.error != kOk) return r.error;
  s.voltage1 = static_cast<uint32_t>(r.value) / 100.0;
  r = ReadInt(R::RegVoltage2, 2);
  if (r.error != kOk) return r.error;
  s.voltage2 = static_cast<uint32_t>(r.value) / 100.0;
  r = ReadInt(R::RegShotsTaken, 4);
  if (r.error != kOk) return r.error;
  s.shotsTaken = r.value;
  s.readTimeMs = NowMs();
  status_ = s;
  StatusChanged.Fire();
  if (out) *out = s;
  return kOk;
}

int CLVMDevice::EndSession(bool wifiOff) {
  return wifiOff ? SendWifiOff(0) : WriteByte(R::RegHostDisconnected, 1);
}

// ---- options ------------------------------------------------------------------------------------

int CLVMDevice::SetFinderLed(bool on) { return WriteByte(on ? R::RegLedOn : R::RegLedOff, 1); }

int CLVMDevice::WriteOption(uint16_t address, int32_t value, int width) {
  const int rc = width == 4 ? Write32(address, value)
                            : WriteByte(address, static_cast<uint8_t>(value));
  if (rc != kOk) return rc;
  return WriteByte(R::RegSettingsCommit, 1);
}

int CLVMDevice::ReadLedTimeout(int& seconds) {
  const RegReadResult r = ReadInt(R::RegLedAutoOff, 4);
  if (r.error == kOk) seconds = r.value;
  return r.error;
}

int CLVMDevice::WriteLedTimeout(int seconds) { return WriteOption(R::RegLedAutoOff, seconds, 4); }

int CLVMDevice::ReadPowerTimeout(int& seconds) {
  const RegReadResult r = ReadInt(R::RegAutoPowerOff, 4);
  if (r.error == kOk) seconds = r.value;
  return r.error;
}

int CLVMDevice::WritePowerTimeout(int seconds) {
  return WriteOption(R::RegAutoPowerOff, seconds, 4);
}

int CLVMDevice::ReadAutoRunTask(bool& on) {
  const RegReadResult r = ReadByte(R::RegAutoRunTask);
  if (r.error == kOk) on = r.value != 0;
  return r.error;
}

int CLVMDevice::WriteAutoRunTask(bool on) { return WriteOption(R::RegAutoRunTask, on ? 1 : 0, 1); }

// ---- tasks --------------------------------------------------------------------------------------

int CLVMDevice::StartTask(const TaskParams& task) {
  // Only a shooting mode starts a task: 0 would stop one, and any other value would reach the
  // device as its low byte and start a task other than the one asked for.
  if (task.mode < TaskMode::Astrophotography || task.mode > TaskMode::AstroTimelapse)
    return kRefused;
  const uint32_t now = NowMs();
  int rc = WaitGate(R::RegRunCommand);
  if (rc != kOk) return rc;
  const uint32_t start = now + 500;
  rc = WriteBytes(TaskStartWrites(task, start, GetTaskUnits()));
  if (rc != kOk) return rc;
  if (status_.HasValue()) {
    DeviceStatus& s = status_.Value();
    s.state = task.mode;
    s.shotsTaken = 0;
    s.readTimeMs = NowMs();
  }
  TaskParams held = task;
  held.startTimeMs = start;
  task_ = held;
  StatusChanged.Fire();
  return kOk;
}

int CLVMDevice::StopTask() {
  const int rc = Write32(R::RegRunCommand, 0);
  if (rc != kOk) return rc;
  if (status_.HasValue()) {
    DeviceStatus& s = status_.Value();
    s.state = 0;
    s.shotsTaken = 0;
    s.readTimeMs = NowMs();
  }
  StatusChanged.Fire();
  return kOk;
}

int CLVMDevice::ReadTaskParams(TaskParams* out) {
  const TaskUnits units = GetTaskUnits();
  TaskParams t;
  RegReadResult r;
  // Each read either fills its field or ends the read-back with its code.
  const auto read = [&](uint16_t reg, unsigned width) {
    r = width == 1 ? ReadByte(reg) : ReadInt(reg, width);
    return r.error == kOk;
  };
  if (!read(R::RegRunState, 4)) return r.error;
  t.mode = r.value;
  if (!read(R::RegWifiOffOnRun, 1)) return r.error;
  t.wifiOffOnRun = r.value != 0;
  if (!read(R::RegDirection, 1)) return r.error;
  t.clockwise = r.value == 0;
  if (!read(R::RegSpeed, 4)) return r.error;
  t.speed = Degrees(units.stepPeriodToSpeed(r.value));
  if (!read(R::RegFramePeriod, 4)) return r.error;
  t.framePeriod = static_cast<uint32_t>(r.value) / (units.firmware310 ? 1000.0 : 1.0);
  if (!read(R::RegPhotoLimit, 4)) return r.error;
  t.photoCount = r.value;
  if (!read(R::RegSwing, 1)) return r.error;
  t.swing = r.value != 0;
  if (!read(R::RegSwingRange, 4)) return r.error;
  t.swingRange = static_cast<uint32_t>(r.value);
  if (!read(R::RegExposure, 4)) return r.error;
  t.exposure = r.value / 10.0;
  if (!read(R::RegValue64, 4)) return r.error;
  t.value64 = r.value / 100.0;
  if (!read(R::RegFrameAngle, 4)) return r.error;
  t.frameAngle = Degrees(units.stepsToAngle(r.value));
  t.dithering = false;
  t.ditherRange = 0;
  t.effectivePeriod = t.framePeriod;
  if (t.mode == TaskMode::Astrophotography && units.firmware310) {
    if (!read(R::RegDither, 1)) return r.error;
    if (r.value != 0) {
      if (!read(R::RegDitherRange, 4)) return r.error;
      t.ditherRange = Degrees(units.stepsToAngle(r.value));
      t.dithering = true;
      t.effectivePeriod = EffectiveFramePeriod(t);
    }
  }
  if (!read(R::RegStartTime, 4)) return r.error;
  t.startTimeMs = static_cast<uint32_t>(r.value);
  task_ = t;
  StatusChanged.Fire();
  if (out) *out = t;
  return kOk;
}

// ---- Wi-Fi ---------------------------------------------------------------------------------------

int CLVMDevice::ReadWifiConfig(WifiConfigRecord& out) {
  WifiConfigRecord c;
  RegReadResult r = ReadByte(R::RegWifiMode);
  if (r.error != kOk) return r.error;
  c.mode = r.value;
  r = ReadByte(R::RegApSecurity);
  if (r.error != kOk) return r.error;
  c.apSecurity = r.value;
  const struct {
    TextField field;
    char* dst;
    size_t size;
  } texts[] = {{kApSsidField, c.apSsid, sizeof c.apSsid},
               {kApPasswordField, c.apPassword, sizeof c.apPassword},
               {kStaSsidField, c.staSsid, sizeof c.staSsid},
               {kStaPasswordField, c.staPassword, sizeof c.staPassword},
               {kStaFixedIpField, c.staFixedIp, sizeof c.staFixedIp}};
  for (const auto& t : texts) {
    std::string s;
    const int rc = ReadText(t.field, s);
    if (rc != kOk) return rc;
    s.copy(t.dst, t.size - 1);  // the field's length is below the array's: the 0 byte stays
  }
  out = c;
  return kOk;
}

int CLVMDevice::WriteWifiConfig(const WifiConfigRecord& config) {
  const int rc = WaitGate(R::RegWifiCommit);
  if (rc != kOk) return rc;
  return WriteBytes(WifiConfigWrites(config));
}

int CLVMDevice::ReadWifiTimeout(int& seconds) {
  const RegReadResult r = ReadInt(R::RegWifiAutoOff, 4);
  if (r.error == kOk) seconds = r.value;
  return r.error;
}

int CLVMDevice::WriteWifiTimeout(int seconds) { return Write32(R::RegWifiAutoOff, seconds); }
