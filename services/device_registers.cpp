#include "services/device_registers.h"

#include <cmath>
#include <numbers>

#include "core/astro_math.h"

void AppendValue(RegisterWrites& out, uint16_t address, uint32_t value, int width) {
  for (int k = 0; k < width; ++k)
    out.push_back({static_cast<uint16_t>(address + k), static_cast<uint8_t>(value >> (8 * k))});
}

void AppendText(RegisterWrites& out, TextField field, const char* text) {
  for (uint16_t i = 0; i < field.length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    out.push_back({static_cast<uint16_t>(field.first + i), c});
    if (c == 0) break;
  }
}

RegisterWrites WifiConfigWrites(const WifiConfigRecord& config) {
  RegisterWrites out;
  AppendValue(out, DeviceRegister::RegWifiMode, static_cast<uint32_t>(config.mode), 4);
  if (config.mode == WifiMode::AccessPoint || config.mode == WifiMode::Both) {
    AppendValue(out, DeviceRegister::RegApSecurity, static_cast<uint32_t>(config.apSecurity), 4);
    AppendText(out, kApSsidField, config.apSsid);
    if (config.apSecurity != WifiSecurity::Open) AppendText(out, kApPasswordField, config.apPassword);
  }
  if (config.mode == WifiMode::Station || config.mode == WifiMode::Both) {
    AppendText(out, kStaSsidField, config.staSsid);
    AppendText(out, kStaPasswordField, config.staPassword);
    AppendText(out, kStaFixedIpField, config.staFixedIp);
  }
  out.push_back({DeviceRegister::RegWifiCommit, 1});
  return out;
}

namespace {

double Radians(double degrees) { return degrees / 180.0 * std::numbers::pi; }

// Truncates toward zero into the uint32 range a register holds; NaN and negatives give 0.
uint32_t WholeUnsigned(double x) {
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(x);
}

}  // namespace

RegisterWrites TaskStartWrites(const TaskParams& task, uint32_t startMs, const TaskUnits& units) {
  using R = DeviceRegister;
  RegisterWrites out;
  const auto put32 = [&out](uint16_t reg, int32_t v) {
    AppendValue(out, reg, static_cast<uint32_t>(v), 4);
  };
  out.push_back({R::RegWifiOffOnRun, static_cast<uint8_t>(task.wifiOffOnRun ? 1 : 0)});
  put32(R::RegFramePeriod, HV::RoundToInt(task.framePeriod * (units.firmware310 ? 1000.0 : 1.0)));
  put32(R::RegValue64, HV::RoundToInt(task.value64 * 100));
  if (task.swing) AppendValue(out, R::RegSwingRange, WholeUnsigned(task.swingRange), 4);
  out.push_back({R::RegSwing, static_cast<uint8_t>(task.swing ? 1 : 0)});
  out.push_back({R::RegDirection, static_cast<uint8_t>(task.clockwise ? 0 : 1)});
  put32(R::RegSpeed, units.speedToStepPeriod(Radians(task.speed)));
  put32(R::RegExposure, HV::RoundToInt(task.exposure * 10));
  put32(R::RegPhotoLimit, task.photoCount);
  put32(R::RegFrameAngle, units.angleToSteps(Radians(task.frameAngle)));
  if (units.firmware310) {
    out.push_back({R::RegDither, static_cast<uint8_t>(task.dithering ? 1 : 0)});
    if (task.dithering) put32(R::RegDitherRange, units.angleToSteps(Radians(task.ditherRange)));
  }
  AppendValue(out, R::RegStartTime, startMs, 4);
  out.push_back({R::RegRunCommand, static_cast<uint8_t>(task.mode)});
  return out;
}
