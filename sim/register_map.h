// The device's register map: 64 KiB of bytes with its two gates (the run gate, register 32, and the
// apply gate, register 128), the busy holds a test puts on them, the status snapshots taken by a
// low-byte read, the options a commit stores and a power cycle restores, and the applied Wi-Fi
// record. What a write sets off (a task, the finder light, a Wi-Fi apply) is the device model's.
// Not thread-safe: used under the simulator's model mutex.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace tracker_sim {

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

class RegisterMap {
 public:
  // The factory contents, with `name` as the access point's SSID (at most 32 bytes kept).
  explicit RegisterMap(const std::string& name);

  // Raw access, no side effect; integers little-endian, texts 0-padded to their width.
  uint8_t Get(uint16_t addr) const { return bytes_[addr]; }
  void Set(uint16_t addr, uint8_t v) { bytes_[addr] = v; }
  void PutInt(int addr, uint32_t v, int width);
  uint32_t GetInt(int addr, int width) const;
  void PutText(int addr, int width, const std::string& text);
  std::string GetText(int addr, int width) const;  // up to the first 0 byte

  // Status values the host cannot write.
  static bool IsReadOnly(int addr);

  // What the register holds at sim time `simNow`, without read side effects: the gates read their
  // busy values, the write-only triggers read 0.
  uint8_t Live(uint16_t addr, int64_t simNow) const;
  // An 'n' read: a busy hold first, then the status snapshots (a low-byte read takes the whole
  // value, the higher bytes then read from it).
  uint8_t ReadForHost(uint16_t addr, int64_t simNow);

  // The run gate: busy with the started mode for a while after a start.
  bool RunBusy(int64_t simNow) const { return simNow < runBusyUntil_; }
  int RunBusyMode() const { return runBusyMode_; }
  void StartRunBusy(int64_t simNow, int64_t ms, int mode) {
    runBusyUntil_ = simNow + ms;
    runBusyMode_ = mode;
  }
  void OpenRunGate() { runBusyUntil_ = kNever; }
  // The apply gate: reads 1 for a while after an apply.
  bool ApplyBusy(int64_t simNow) const { return simNow < applyBusyUntil_; }
  void StartApplyBusy(int64_t simNow, int64_t ms) { applyBusyUntil_ = simNow + ms; }

  // The next `reads` 'n' reads of register 32 or 128 return `value` (reads 0: for ever).
  void HoldBusy(uint16_t reg, int reads, uint8_t value);

  // Stored options (388-391, 392-395, 412).
  void SaveOptions();
  void RestoreOptions();

  // The Wi-Fi registers (136-350) as a record; Apply makes them the active configuration.
  WifiConfig WifiRegisters() const;
  void ApplyWifi() { activeWifi_ = WifiRegisters(); }
  const WifiConfig& ActiveWifi() const { return activeWifi_; }

  // A power cycle: gates idle, holds and snapshots gone, stored options back.
  void PowerCycle();

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
  struct Hold {
    int reads = -1;  // < 0 inactive, 0 for ever, > 0 remaining reads
    uint8_t value = 1;
  };

  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(65536, 0);
  int64_t runBusyUntil_ = kNever;
  int runBusyMode_ = 0;
  int64_t applyBusyUntil_ = kNever;
  Hold hold32_, hold128_;
  uint8_t snapshot_[4][4] = {};
  bool snapshotValid_[4] = {};
  uint8_t storedOptions_[9] = {};
  WifiConfig activeWifi_;
};

}  // namespace tracker_sim
