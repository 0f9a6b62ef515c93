// The device's register map. See register_map.h.
#include "sim/register_map.h"

#include <algorithm>

namespace tracker_sim {
namespace {

// Status values whose low-byte read snapshots the whole value: {base, width}.
constexpr int kSnapshotGroups[4][2] = {{0, 4}, {4, 2}, {16, 4}, {28, 2}};

}  // namespace

RegisterMap::RegisterMap(const std::string& name) {
  PutInt(4, 1234, 2);
  PutInt(28, 498, 2);
  PutInt(kRegWifiAutoOff, 600, 4);
  PutInt(kRegWifiMode, 2, 4);
  PutInt(kRegApSecurity, 3, 4);
  PutText(kRegApSsid, 32, name.substr(0, 32));
  PutText(kRegApPassword, 63, "12345678");
  PutInt(kRegPowerOff, 1800, 4);
  PutInt(kRegLedAutoOff, 300, 4);
  SaveOptions();
  ApplyWifi();
}

void RegisterMap::PutInt(int addr, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) bytes_[static_cast<uint16_t>(addr + i)] = (v >> (8 * i)) & 0xFF;
}

uint32_t RegisterMap::GetInt(int addr, int width) const {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes_[static_cast<uint16_t>(addr + i)]) << (8 * i);
  return v;
}

void RegisterMap::PutText(int addr, int width, const std::string& text) {
  for (int i = 0; i < width; ++i)
    bytes_[static_cast<size_t>(addr + i)] =
        i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<size_t>(i)]) : 0;
}

std::string RegisterMap::GetText(int addr, int width) const {
  std::string out;
  for (int i = 0; i < width; ++i) {
    uint8_t b = bytes_[static_cast<size_t>(addr + i)];
    if (b == 0) break;
    out += static_cast<char>(b);
  }
  return out;
}

bool RegisterMap::IsReadOnly(int addr) {
  return (addr >= 0 && addr <= 5) || (addr >= 16 && addr <= 19) || addr == 28 || addr == 29;
}

uint8_t RegisterMap::Live(uint16_t addr, int64_t simNow) const {
  switch (addr) {
    case kRegRun:
      return RunBusy(simNow) ? static_cast<uint8_t>(runBusyMode_) : 0;
    case kRegWifiApply:
      return ApplyBusy(simNow) ? 1 : 0;
    case kRegLedOn:
    case kRegLedOff:
    case kRegConnected:
    case kRegDisconnected:
    case kRegCommit:
      return 0;
    default:
      return bytes_[addr];
  }
}

uint8_t RegisterMap::ReadForHost(uint16_t addr, int64_t simNow) {
  Hold* h = addr == kRegRun ? &hold32_ : addr == kRegWifiApply ? &hold128_ : nullptr;
  if (h && h->reads >= 0) {
    uint8_t v = h->value;
    if (h->reads > 0 && --h->reads == 0) h->reads = -1;
    return v;
  }
  for (int g = 0; g < 4; ++g) {
    int base = kSnapshotGroups[g][0], width = kSnapshotGroups[g][1];
    if (addr == base) {
      for (int i = 0; i < width; ++i) snapshot_[g][i] = Live(static_cast<uint16_t>(base + i), simNow);
      snapshotValid_[g] = true;
      return snapshot_[g][0];
    }
    if (addr > base && addr < base + width && snapshotValid_[g]) return snapshot_[g][addr - base];
  }
  return Live(addr, simNow);
}

void RegisterMap::HoldBusy(uint16_t reg, int reads, uint8_t value) {
  Hold* h = reg == kRegRun ? &hold32_ : reg == kRegWifiApply ? &hold128_ : nullptr;
  if (!h) return;
  h->reads = std::max(0, reads);
  h->value = value;
}

void RegisterMap::SaveOptions() {
  for (int i = 0; i < 8; ++i) storedOptions_[i] = bytes_[static_cast<size_t>(kRegPowerOff + i)];
  storedOptions_[8] = bytes_[kRegAutoRun];
}

void RegisterMap::RestoreOptions() {
  for (int i = 0; i < 8; ++i) bytes_[static_cast<size_t>(kRegPowerOff + i)] = storedOptions_[i];
  bytes_[kRegAutoRun] = storedOptions_[8];
}

WifiConfig RegisterMap::WifiRegisters() const {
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

void RegisterMap::PowerCycle() {
  runBusyUntil_ = kNever;
  applyBusyUntil_ = kNever;
  hold32_ = Hold{};
  hold128_ = Hold{};
  for (bool& v : snapshotValid_) v = false;
  RestoreOptions();
}

}  // namespace tracker_sim
