// The serial-port stream of the device link: a device path such as /dev/ttyUSB0, opened raw 8N1
// at a baud rate from the usual list (9600 otherwise), with reads and writes under the link's
// time-outs and the RTS/CTS handshake lines. A failed open, read or write leaves its reason in the
// developers' trace. No locking: one thread uses a stream at a time.
#pragma once

#include <string>

#include "core/stream_comm.h"
#include "platform/std/serial_port.h"

namespace HV {

class CStreamComm_WinComPort : public ISerialStreamComm {
 public:
  // Pause before every opening of a closed port, so that a device that has just been unplugged
  // or released settles.
  static constexpr int kOpenPauseMs = 1000;
  // Read time-out constant that stands for "wait without limit" (a link time-out of 0): such a
  // read waits for the device as long as it takes, on purpose. Writes always have an allowance.
  static constexpr int64_t kReadWithoutLimitMs = 4294967294;

  explicit CStreamComm_WinComPort(const SerialStreamCommParam& param);
  ~CStreamComm_WinComPort() override;
  CStreamComm_WinComPort(const CStreamComm_WinComPort&) = delete;
  CStreamComm_WinComPort& operator=(const CStreamComm_WinComPort&) = delete;

  bool Open() override;
  void Close() override;
  bool IsOpen() override;
  int Read(void* buffer, int count) override;
  bool Write(const void* buffer, int count) override;
  void ClearRx() override;
  void ClearTx() override;
  void SetRTS(bool raise) override;
  bool GetCTS() override;
  int GetBaudRate() override;
  bool SetBaudRate(int rate) override;

  // The rate Open uses for a requested one: listed rates as they are, anything else 9600.
  static int ChooseBaudRate(int requested);
  // The time-outs Open applies for a link time-out.
  static plat::SerialTimeouts TimeoutsFor(int32_t timeoutMs);

  const SerialStreamCommParam& Param() const { return param_; }

 private:
  // "Serial <port name>", how the trace names this link.
  std::string LinkName() const;

  SerialStreamCommParam param_;
  plat::SerialPort port_;
  int lineBaud_ = 0;  // baud rate of the line settings last written (kept for SetBaudRate)
  plat::SerialTimeouts timeouts_;
};

}  // namespace HV
