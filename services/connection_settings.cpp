#include "services/connection_settings.h"

std::unique_ptr<HV::StreamCommParam> MakeStreamCommParam(const ConnectionSettings& settings) {
  switch (settings.commType) {
    case kCommSerial: {
      auto p = std::make_unique<HV::SerialStreamCommParam>();
      p->timeoutMs = settings.timeoutMs;
      p->portName = settings.serialName;
      p->baudRate = settings.baud.HasValue() ? settings.baud.Value() : kDefaultSerialBaud;
      return p;
    }
    case kCommNetwork: {
      auto p = std::make_unique<HV::UDPStreamCommParam>();
      p->timeoutMs = settings.timeoutMs;
      p->host = settings.ip;
      p->port = kDeviceUdpPort;
      return p;
    }
    default:
      return nullptr;
  }
}
