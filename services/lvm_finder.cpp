// The user interface's search and the name read of a found device.
#include <utility>

#include "services/connector_util.h"
#include "services/lan_discovery.h"
#include "services/rtl_util.h"

namespace HV {

namespace {

DeviceNameReader& NameReader() {
  static DeviceNameReader reader;
  return reader;
}

}  // namespace

void SetDeviceNameReader(DeviceNameReader reader) { NameReader() = std::move(reader); }

std::string ReadFoundDeviceName(const ConnectionSettings& settings, uint32_t /*version*/) {
  const std::unique_ptr<StreamCommParam> param = MakeStreamCommParam(settings);
  auto* udp = dynamic_cast<UDPStreamCommParam*>(param.get());
  if (udp == nullptr) return {};
  // A time-out of 0 would wait for ever on a device that does not answer.
  if (udp->timeoutMs <= 0) udp->timeoutMs = kNameReadFallbackTimeoutMs;
  const DeviceNameReader& reader = NameReader();
  if (!reader) return {};
  return ToUnicodeString(reader(*udp, settings.resends));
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
