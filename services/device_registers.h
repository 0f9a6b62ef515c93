// The tracker's register map: the addresses the console touches, the Wi-Fi configuration record,
// and the byte-by-byte write plans for a task start and a Wi-Fi configuration (what goes into
// which register, in which order). Multi-byte values sit at consecutive addresses, least
// significant byte first. Pure data and functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/task_params.h"

struct DeviceRegister {
  enum : uint16_t {
    RegRunState = 0,           // 1 byte in the status read, 4 in the task read-back
    RegVoltage1 = 4,           // 2 bytes, unsigned hundredths of a volt
    RegShotsTaken = 16,        // 4 bytes
    RegVoltage2 = 28,          // 2 bytes, unsigned hundredths of a volt
    RegRunCommand = 32,        // gate (reads 0 when a task may start); mode to start, 0 x4 to stop
    RegSpeed = 36,             // 4 bytes, step period of the first motor axis
    RegDirection = 40,         // 0 clockwise; anything else anticlockwise
    RegExposure = 44,          // 4 bytes signed, tenths of a second
    RegFramePeriod = 48,       // 4 bytes unsigned; ms on firmware 3.10 and later, else s
    RegPhotoLimit = 52,        // 4 bytes; 0 unlimited
    RegSwing = 56,             // 0 off; anything else on
    RegSwingRange = 60,        // 4 bytes unsigned, whole degrees; written only when swinging
    RegValue64 = 64,           // 4 bytes signed, hundredths
    RegFrameAngle = 68,        // 4 bytes signed, motor steps
    RegWifiOffOnRun = 72,      // 0 or 1
    RegStartTime = 76,         // 4 bytes unsigned, host milliseconds
    RegLedOn = 96,             // write 1
    RegLedOff = 100,           // write 1
    RegHostConnected = 108,    // write 1
    RegHostDisconnected = 112, // write 1: the host leaves, Wi-Fi stays on
    RegWifiCommit = 128,       // gate (reads 0 when idle); write 1 to apply
    RegWifiAutoOff = 132,      // 4 bytes, seconds; no commit
    RegWifiMode = 136,         // 4 bytes written, 1 read
    RegApSecurity = 140,       // 4 bytes written, 1 read
    RegApSsid = 144,           // 32 bytes of text; also the device's name
    RegApPassword = 176,       // 63 bytes of text
    RegStaSsid = 240,          // 32 bytes of text
    RegStaPassword = 272,      // 63 bytes of text
    RegStaFixedIp = 336,       // 15 bytes of text
    RegSettingsCommit = 384,   // write 1 after 388, 392 or 412
    RegAutoPowerOff = 388,     // 4 bytes, seconds
    RegLedAutoOff = 392,       // 4 bytes, seconds
    RegAutoRunTask = 412,      // 0 or 1
    RegDither = 416,           // firmware 3.10 and later
    RegDitherRange = 440,      // 4 bytes signed, motor steps; firmware 3.10 and later
  };
};

// Gates (registers 32 and 128): read once, then at most this many re-reads this far apart.
constexpr int kBusyReReads = 6;
constexpr int kBusyWaitMs = 100;

// A text field of the register map: first register and length in bytes. A shorter text ends
// with a 0 byte on the device; a text that fills the field has none.
struct TextField {
  uint16_t first;
  uint16_t length;
};
constexpr TextField kApSsidField{DeviceRegister::RegApSsid, 32};
constexpr TextField kApPasswordField{DeviceRegister::RegApPassword, 63};
constexpr TextField kStaSsidField{DeviceRegister::RegStaSsid, 32};
constexpr TextField kStaPasswordField{DeviceRegister::RegStaPassword, 63};
constexpr TextField kStaFixedIpField{DeviceRegister::RegStaFixedIp, 15};

// One register byte to write.
struct RegisterByte {
  uint16_t address;
  uint8_t value;
  bool operator==(const RegisterByte&) const = default;
};
using RegisterWrites = std::vector<RegisterByte>;

// Appends value as `width` bytes at address onwards, least significant first (addresses wrap
// within 16 bits).
void AppendValue(RegisterWrites& out, uint16_t address, uint32_t value, int width);
// Appends text into a field from its first register: one byte per register, up to and including
// the first 0 byte, never past the field's last register. Reads at most field.length bytes of
// text (which need not be terminated when it fills the field).
void AppendText(RegisterWrites& out, TextField field, const char* text);

// The device's Wi-Fi role and access-point security.
struct WifiMode {
  enum : int32_t { Station = 1, AccessPoint = 2, Both = 3 };
};
struct WifiSecurity {
  enum : int32_t { Open = 0, WpaPsk = 2, Wpa2Psk = 3, WpaWpa2Psk = 4 };
};

// The device's Wi-Fi configuration. Texts are 8-bit bytes as the device stores them (the window
// converts them through code page 1252), each ended by a 0 byte in the record.
struct WifiConfigRecord {
  int32_t mode = WifiMode::AccessPoint;
  char apSsid[33] = {};
  char apPassword[64] = {};
  char staSsid[33] = {};
  char staPassword[64] = {};
  char staFixedIp[16] = {};   // dotted IPv4 text; empty = address from DHCP
  int32_t apSecurity = WifiSecurity::Open;
  uint8_t spare = 0;          // never read from or written to the device

  bool operator==(const WifiConfigRecord&) const = default;
};

// Copies text into a record field, cut to the field's capacity less the 0 byte.
template <size_t N>
void SetWifiText(char (&field)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  for (size_t i = n; i < N; ++i) field[i] = 0;
}
// The text of a record field, up to its 0 byte (or the whole field when it has none).
template <size_t N>
std::string WifiText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string(field, n);
}

// The writes of a configuration after the gate has read 0: the mode (4 bytes), for an access
// point the security (4 bytes), the SSID and, when secured, the password; for a station its
// SSID, password and fixed address; then 1 into the commit register.
RegisterWrites WifiConfigWrites(const WifiConfigRecord& config);

// What a task's registers need of the connected tracker: whether its firmware is 3.10 or later
// and the first motor axis' conversions.
struct TaskUnits {
  bool firmware310 = true;
  std::function<int32_t(double radiansPerSecond)> speedToStepPeriod;
  std::function<double(int32_t period)> stepPeriodToSpeed;  // radians per second
  std::function<int32_t(double radians)> angleToSteps;
  std::function<double(int32_t steps)> stepsToAngle;        // radians
};

// The writes of a task start after the gate has read 0, in order; the last one, the mode into
// the run register, starts the task.
RegisterWrites TaskStartWrites(const TaskParams& task, uint32_t startMs, const TaskUnits& units);
