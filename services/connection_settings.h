// How the console reaches a tracker (network or serial port) as one record, and the factory that
// turns such a record into the link parameters a conversation opens its stream from.
// Plain values and a pure function: any thread.
#pragma once

#include <memory>
#include <string>

#include "core/nullable.h"
#include "core/stream_comm.h"

// Transport codes of ConnectionSettings::commType (and of the "cxn.commtype" setting).
enum : int { kCommNetwork = 0, kCommSerial = 1 };

// The tracker's UDP port and the serial rate used when a record names none.
inline constexpr uint16_t kDeviceUdpPort = 11880;
inline constexpr int kDefaultSerialBaud = 9600;

struct ConnectionSettings {
  int commType = kCommNetwork;  // 0 network (UDP), 1 serial port
  int resends = 0;              // retries of the conversation the record's user opens
  int timeoutMs = 0;            // read time-out, milliseconds (0 and below passed on as they are)
  std::string ip;               // dotted IPv4 address; empty before a device is found
  std::string serialName;       // serial port name
  HV::Nullable<int> baud;       // serial rate; empty means the default
};

// New link parameters for the record, owned by the caller: serial for commType 1 (baud or 9600),
// UDP to port 11880 of ip for commType 0. Null for any other commType. resends is not carried.
std::unique_ptr<HV::StreamCommParam> MakeStreamCommParam(const ConnectionSettings& settings);
