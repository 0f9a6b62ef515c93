// Link parameters and the byte-stream transport interfaces through which the command
// conversation reaches the tracker. Streams do no locking: one thread uses a stream at a time
// (inside a conversation, under the conversation's mutex).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HV {

// Type codes returned by StreamCommParam::GetType.
enum : int { kStreamUdp = 0, kStreamSerial = 1, kStreamTcp = 2 };

class StreamCommParam {
 public:
  virtual ~StreamCommParam() = default;
  virtual int GetType() const = 0;
  // Read time-out in ms. 0 makes reads wait without limit, on purpose: such a link waits for its
  // peer for as long as it takes. Writes never wait without limit.
  int32_t timeoutMs = 0;
};

class SerialStreamCommParam : public StreamCommParam {
 public:
  int GetType() const override { return kStreamSerial; }
  std::string portName;  // a device path such as /dev/ttyUSB0
  int32_t baudRate = 0;
};

class NetStreamCommParam : public StreamCommParam {
 public:
  std::string host;  // host name or dotted IPv4 address
};

class UDPStreamCommParam : public NetStreamCommParam {
 public:
  int GetType() const override { return kStreamUdp; }
  uint16_t port = 0;
};

class TCPStreamCommParam : public NetStreamCommParam {
 public:
  int GetType() const override { return kStreamTcp; }
  uint16_t port = 0;
};

class IStreamComm {
 public:
  virtual ~IStreamComm() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  // Reads at most count bytes, waiting at most as the read time-out allows; 0 on time-out,
  // closed link or transport error.
  virtual int Read(void* buffer, int count) = 0;
  virtual bool Write(const void* buffer, int count) = 0;
  virtual void ClearRx() = 0;
  virtual void ClearTx() = 0;
};

class ISerialStreamComm : public IStreamComm {
 public:
  virtual void SetRTS(bool raise) = 0;
  virtual bool GetCTS() = 0;
  virtual int GetBaudRate() = 0;
  virtual bool SetBaudRate(int rate) = 0;
};

class IUDPStreamComm : public IStreamComm {
 public:
  virtual void NextSocket() = 0;
  virtual bool Broadcast(const void* buffer, int count) = 0;
  // Receives one datagram and reports its sender; either pointer may be null.
  virtual std::vector<uint8_t> ReceiveFrom(std::string* senderAddress, uint16_t* senderPort, bool noWait) = 0;
};

// A new, closed stream for the parameters (caller owns it); null for an unknown type code or an
// object that is not of the class its code names.
IStreamComm* CreateStreamComm(const StreamCommParam& param);

}  // namespace HV
