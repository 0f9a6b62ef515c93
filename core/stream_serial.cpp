#include "core/stream_serial.h"

#include "core/clock.h"
#include "core/stream_trace.h"

namespace HV {

namespace {
constexpr int kListedRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                19200, 38400, 56000, 57600, 115200, 128000, 256000};
}  // namespace

CStreamComm_WinComPort::CStreamComm_WinComPort(const SerialStreamCommParam& param) : param_(param) {}

std::string CStreamComm_WinComPort::LinkName() const { return "Serial " + param_.portName; }

CStreamComm_WinComPort::~CStreamComm_WinComPort() { Close(); }

int CStreamComm_WinComPort::ChooseBaudRate(int requested) {
  for (int r : kListedRates)
    if (r == requested) return r;
  return 9600;
}

plat::SerialTimeouts CStreamComm_WinComPort::TimeoutsFor(int32_t timeoutMs) {
  plat::SerialTimeouts t;
  t.readIntervalMs = 30;
  t.readTotalMultiplierMs = 2;
  // The time-out is an unsigned 32-bit count of milliseconds to the driver; 0 means no limit.
  t.readTotalConstantMs = timeoutMs == 0 ? kReadWithoutLimitMs : static_cast<int64_t>(static_cast<uint32_t>(timeoutMs));
  t.writeTotalMultiplierMs = 2;
  t.writeTotalConstantMs = 30;
  return t;
}

bool CStreamComm_WinComPort::Open() {
  // An open port is not reconfigured.
  if (port_.IsOpen()) return true;
  SleepMs(kOpenPauseMs);
  if (const plat::IoStatus opened = port_.Open(param_.portName); !opened) {
    TraceStreamFailure(LinkName(), "open", opened);
    return false;
  }
  lineBaud_ = ChooseBaudRate(param_.baudRate);
  // A port whose line settings or time-outs did not take is closed again: it must never report
  // open while half configured.
  if (const plat::IoStatus set = port_.ApplyLineSettings(lineBaud_); !set) {
    TraceStreamFailure(LinkName(), "open (line settings)", set);
    port_.Close();
    return false;
  }
  timeouts_ = TimeoutsFor(param_.timeoutMs);
  if (const plat::IoStatus set = port_.SetTimeouts(timeouts_); !set) {
    TraceStreamFailure(LinkName(), "open (time-outs)", set);
    port_.Close();
    return false;
  }
  SetRTS(false);
  return true;
}

void CStreamComm_WinComPort::Close() { port_.Close(); }

bool CStreamComm_WinComPort::IsOpen() { return port_.IsOpen(); }

int CStreamComm_WinComPort::Read(void* buffer, int count) {
  if (count <= 0 || buffer == nullptr) return 0;
  if (!port_.IsOpen()) {
    TraceStreamFailure(LinkName(), "read", "link not open");
    return 0;
  }
  int got = 0;
  // Bytes that came before a failure are handed out; the failure shows again on the next read.
  // Running out of time is no failure here.
  if (const plat::IoStatus read = port_.Read(buffer, count, &got); !read)
    TraceStreamFailure(LinkName(), "read", read);
  return got;
}

bool CStreamComm_WinComPort::Write(const void* buffer, int count) {
  if (count < 0 || (count > 0 && buffer == nullptr)) return false;
  if (!port_.IsOpen()) {
    TraceStreamFailure(LinkName(), "write", "link not open");
    return false;
  }
  int written = 0;
  // All bytes must go within the allowance: a write cut short is a failed write.
  const plat::IoStatus sent = port_.Write(buffer, count, &written);
  if (!sent) TraceStreamFailure(LinkName(), "write", sent);
  return sent.Ok();
}

void CStreamComm_WinComPort::ClearRx() {
  if (port_.IsOpen()) (void)port_.Purge(true, false);
}

void CStreamComm_WinComPort::ClearTx() {
  if (port_.IsOpen()) (void)port_.Purge(false, true);
}

void CStreamComm_WinComPort::SetRTS(bool raise) {
  // A line without modem control (a pseudo-terminal) ignores the change quietly.
  if (port_.IsOpen()) (void)port_.SetRts(raise);
}

bool CStreamComm_WinComPort::GetCTS() {
  bool on = false;
  // CTS reads low when the state cannot be read.
  if (port_.IsOpen() && port_.GetCts(&on)) return on;
  return false;
}

int CStreamComm_WinComPort::GetBaudRate() {
  int baud = 0;
  if (!port_.IsOpen() || !port_.GetBaudRate(&baud)) return 0;
  return baud;
}

bool CStreamComm_WinComPort::SetBaudRate(int rate) {
  lineBaud_ = rate;
  if (!port_.IsOpen()) return false;
  const plat::IoStatus set = port_.ApplyLineSettings(lineBaud_);
  if (!set) TraceStreamFailure(LinkName(), "baud rate change", set);
  return set.Ok();
}

}  // namespace HV
