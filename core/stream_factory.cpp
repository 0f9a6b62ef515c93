#include <string>

#include "core/stream_comm.h"
#include "core/stream_serial.h"
#include "core/stream_tcp.h"
#include "core/stream_trace.h"
#include "core/stream_udp.h"

namespace HV {

namespace {

IStreamComm* MakeStream(const StreamCommParam& param) {
  // The type code decides; an object that is not of the class its code names gives no stream.
  switch (param.GetType()) {
    case kStreamSerial:
      if (auto* p = dynamic_cast<const SerialStreamCommParam*>(&param)) return new CStreamComm_WinComPort(*p);
      return nullptr;
    case kStreamTcp:
      if (auto* p = dynamic_cast<const TCPStreamCommParam*>(&param)) return new CStreamComm_RadTCP(*p);
      return nullptr;
    case kStreamUdp:
      // Every UDP link rotates over three sockets.
      if (auto* p = dynamic_cast<const UDPStreamCommParam*>(&param)) return new CStreamComm_RadCompoundUDP(*p);
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

IStreamComm* CreateStreamComm(const StreamCommParam& param) {
  IStreamComm* stream = MakeStream(param);
  if (stream == nullptr)
    TraceStreamFailure("Stream", "creation", "no stream for type code " + std::to_string(param.GetType()));
  return stream;
}

}  // namespace HV
