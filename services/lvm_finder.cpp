// The user interface's search and the name read of a found device.
#include <utility>

#include "core/mount_halvorn_az.h"
#include "services/connector_util.h"
#include "services/lan_discovery.h"
#include "services/lvm_device.h"
#include "services/rtl_util.h"

namespace HV {

namespace {

// A short-lived device object on the found address: no handshake, only the name registers.
std::string ReadNameThroughDevice(const UDPStreamCommParam& param, int retries, int64_t untilMonoMs) {
  CLVMDevice device;
  device.GetMount()->Open(param);  // a link that did not open makes the read fail
  device.GetMount()->retries = retries;
  std::string name;
  device.ReadName(name, untilMonoMs);  // a failed or unfinished read leaves the name empty
  return name;
}

DeviceNameReader& NameReader() {
  static DeviceNameReader reader = ReadNameThroughDevice;
  return reader;
}

}  // namespace

void SetDeviceNameReader(DeviceNameReader reader) {
  NameReader() = reader ? std::move(reader) : ReadNameThroughDevice;
}

std::string ReadFoundDeviceName(const ConnectionSettings& settings, uint32_t /*version*/, int64_t untilMonoMs) {
  const std::unique_ptr<StreamCommParam> param = MakeStreamCommParam(settings);
  auto* udp = dynamic_cast<UDPStreamCommParam*>(param.get());
  if (udp == nullptr) return {};
  // A time-out of 0 would wait for ever on a device that does not answer.
  if (udp->timeoutMs <= 0) udp->timeoutMs = kNameReadFallbackTimeoutMs;
  return ToUnicodeString(NameReader()(*udp, settings.resends, untilMonoMs));
}

std::vector<FoundDevice> FindDevices(bool withNames) {
  ConnectionSettings settings;
  settings.commType = kCommNetwork;
  settings.resends = 2;
  settings.timeoutMs = CConnectorUtil::Instance().GetTimeoutMs();
  FoundDeviceNameCallback names;
  if (withNames) names = ReadFoundDeviceName;
  return FindDevicesByBroadcast(settings, names);
}

}  // namespace HV
