#include "services/lvm_connector.h"

#include "core/mount_halvorn_az.h"

namespace {

// The device's own access point, where it answers when the host joined its network.
constexpr const char* kDeviceApAddress = "192.168.4.1";

// A copy of the parameters with a usable read time-out: 0 or less (a hand-edited setting) would
// let a silent device hold the window for ever. Null for a transport the device does not use.
std::unique_ptr<HV::StreamCommParam> WithTimeout(const HV::StreamCommParam& param) {
  std::unique_ptr<HV::StreamCommParam> copy;
  if (const auto* s = dynamic_cast<const HV::SerialStreamCommParam*>(&param))
    copy = std::make_unique<HV::SerialStreamCommParam>(*s);
  else if (const auto* u = dynamic_cast<const HV::UDPStreamCommParam*>(&param))
    copy = std::make_unique<HV::UDPStreamCommParam>(*u);
  if (copy && copy->timeoutMs <= 0) copy->timeoutMs = CLVMConnector::kDefaultTimeoutMs;
  return copy;
}

}  // namespace

CLVMConnector* CLVMConnector::Instance() {
  static CLVMConnector* instance = new CLVMConnector();  // lives until the process ends
  return instance;
}

CLVMConnector::~CLVMConnector() = default;

std::vector<HV::ConnectorEndpoint> CLVMConnector::GetDefaultEndpoints(bool none) {
  std::vector<HV::ConnectorEndpoint> list;
  if (none) return list;
  SetConnecting(true);
  auto param = std::make_unique<HV::UDPStreamCommParam>();
  param->timeoutMs = kDefaultTimeoutMs;
  param->host = kDeviceApAddress;
  param->port = kDeviceUdpPort;
  list.push_back(HV::ConnectorEndpoint{std::string(), std::move(param)});
  SetConnecting(false);
  return list;
}

HV::Nullable<HV::ConnectorOptions> CLVMConnector::PrepareCommParam(HV::StreamCommParam& param) {
  if (param.GetType() == HV::kStreamSerial) {
    auto* s = dynamic_cast<HV::SerialStreamCommParam*>(&param);
    if (!s) return {};
    s->baudRate = kDeviceBaud;
    return HV::ConnectorOptions{};
  }
  if (param.GetType() == HV::kStreamUdp) {
    auto* u = dynamic_cast<HV::UDPStreamCommParam*>(&param);
    if (!u) return {};
    u->port = kDeviceUdpPort;
    return HV::ConnectorOptions{};
  }
  return {};
}

void CLVMConnector::Connect(const HV::StreamCommParam* param, const HV::ConnectorOptions&) {
  if (IsConnected() || !param) return;
  int retries;
  if (param->GetType() == HV::kStreamSerial)
    retries = 0;
  else if (param->GetType() == HV::kStreamUdp)
    retries = 2;
  else
    return;
  const std::unique_ptr<HV::StreamCommParam> link = WithTimeout(*param);
  if (!link) return;

  // The flag goes up before the link opens: opening a serial port alone holds the caller a
  // second, and the caller's window shows the attempt from the flag.
  SetConnecting(true);
  auto device = std::make_unique<CLVMDevice>();
  device->GetMount()->Open(*link);  // a link that did not open fails the handshake
  device->GetMount()->retries = retries;

  const int rc = device->Handshake();
  SetConnecting(false);
  if (rc != 0) return;  // the device object goes; nothing is sent, the caches stay

  device->StatusChanged.AddListener([this] { StatusChanged.Fire(); });
  ConnectionChanging.Fire(true);
  cachedStatus_.Reset();
  cachedTask_.Reset();
  device_ = std::move(device);
  ConnectionChanged.Fire(true);
  StatusChanged.Fire();
}

void CLVMConnector::Disconnect() {
  if (!IsConnected()) return;
  // Owners of workers that use the device object stop them here, while it is still whole.
  ConnectionChanging.Fire(false);
  cachedStatus_ = device_->GetStatus();
  cachedTask_ = device_->GetTaskParams();
  device_->EndSession(wifiOffOnDisconnect);  // a device that no longer answers goes all the same
  std::unique_ptr<CLVMDevice> gone = std::move(device_);
  gone.reset();
  ConnectionChanged.Fire(false);
}

std::string CLVMConnector::GetDeviceName() { return device_ ? device_->GetName() : std::string(); }

HV::Nullable<DeviceStatus> CLVMConnector::GetStatus() const {
  return device_ ? device_->GetStatus() : cachedStatus_;
}

HV::Nullable<TaskParams> CLVMConnector::GetTaskParams() const {
  return device_ ? device_->GetTaskParams() : cachedTask_;
}
