// A thin serial-port wrapper over termios for the device link: raw 8N1 without flow control,
// reads and writes with time-outs emulated by poll, the RTS and CTS modem lines, and purging.
// No locking: one thread uses a port at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/std/io_status.h"

namespace plat {

// Time-outs in the manner of a communications driver. A read of n bytes ends as soon as n bytes
// arrived, or readIntervalMs after the last byte once at least one arrived and the line went
// quiet, or when readTotalConstantMs + readTotalMultiplierMs * n passed since the call. A write
// of n bytes is given writeTotalConstantMs + writeTotalMultiplierMs * n. A zero interval does not
// apply; a zero constant and multiplier mean no total limit.
struct SerialTimeouts {
  int64_t readIntervalMs = 30;
  int64_t readTotalMultiplierMs = 2;
  int64_t readTotalConstantMs = 0;
  int64_t writeTotalMultiplierMs = 2;
  int64_t writeTotalConstantMs = 30;
};

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device path for exclusive reading and writing, as no controlling terminal. The line
  // settings are not touched.
  IoStatus Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Raw 8 data bits, no parity, 1 stop bit, receiver on, modem control lines ignored, no
  // hardware or software flow control, DTR dropped; then the speed. Rates without a termios
  // constant go through termios2. The settings are read back: a device that did not take them
  // gives kUnsupported. A rate <= 0 is a caller's mistake (0 would hang the line up).
  IoStatus ApplyLineSettings(int baud);
  // The line's current output speed in baud.
  IoStatus GetBaudRate(int* baud) const;

  // Negative values are a caller's mistake.
  IoStatus SetTimeouts(const SerialTimeouts& timeouts);
  const SerialTimeouts& Timeouts() const { return timeouts_; }

  // Reads up to n bytes under the read time-outs; *got is the count read (also on failure, when
  // some bytes came before it). Running out of time is not an error.
  IoStatus Read(void* buffer, int n, int* got);
  // Writes n bytes under the write allowance; *written is the count handed to the driver.
  // kTimedOut when not all of them went within the allowance.
  IoStatus Write(const void* buffer, int n, int* written);
  // Discards received input (rx) and output not yet sent (tx).
  IoStatus Purge(bool rx, bool tx);
  // Modem lines. A device without them (a pseudo-terminal) gives kUnsupported.
  IoStatus SetRts(bool raise);
  IoStatus GetCts(bool* on);

  // True when termios has a speed constant for the rate.
  static bool HasSpeedConstant(int baud);

 private:
  int fd_ = -1;
  SerialTimeouts timeouts_;
};

// The output speed of an open terminal, read through termios2 (exact for any rate).
IoStatus ReadLineSpeed(int fd, int* baud);

}  // namespace plat
