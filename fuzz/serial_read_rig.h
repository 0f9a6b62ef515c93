// The serial read targets' shared rig: a pseudo-terminal whose slave side the serial stream opens
// (the open pause passes at once on a virtual clock) and whose master side plays the device.
// One fuzzing thread.
//
// Input: byte 0 picks the read-size pattern; then records of one header byte (the chunk length,
// 0 to 255) and that many bytes. At most 2048 bytes are sent per input (the line's buffer holds
// 4096).
#pragma once

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/stream_serial.h"
#include "platform/std/test_time_source.h"

namespace serial_fuzz {

constexpr size_t kMaxBytes = 2048;
// Read sizes; -1 is a read into a null buffer.
constexpr int kReadSizes[] = {1, 0, 5, 64, 256, 3, 1000, 2, 17, -1};

struct Rig {
  plat::ScopedTestTime time;  // the 1000 ms pause before opening passes at once
  int master = -1;
  int slave = -1;
  std::unique_ptr<HV::CStreamComm_WinComPort> stream;
  bool ok = false;

  Rig() {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    HV::SerialStreamCommParam p;
    p.portName = name;
    p.baudRate = 115200;
    p.timeoutMs = 100;  // the bytes are written before reading; a time-out means some were lost
    stream = std::make_unique<HV::CStreamComm_WinComPort>(p);
    ok = stream->Open();
  }
};

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Writes the input's chunks into the line and reads them back through the stream: the bytes
// handed out are exactly those sent, in order, never more than asked for, and a null buffer takes
// none. With cutToWhatIsLeft, no read asks for more than is still to come, so none waits for the
// line to go quiet; otherwise such a read ends on the quiet interval, tens of real milliseconds.
inline int WriteAndReadBack(const uint8_t* data, size_t size, bool cutToWhatIsLeft) {
  static Rig rig;
  if (!rig.ok) return 0;
  HV::CStreamComm_WinComPort& s = *rig.stream;
  s.ClearRx();
  if (size == 0) return 0;

  const size_t pattern = data[0];
  std::vector<uint8_t> sent;
  size_t pos = 1;
  while (pos < size && sent.size() < kMaxBytes) {
    size_t len = data[pos++];
    len = std::min({len, size - pos, kMaxBytes - sent.size()});
    if (!WriteAll(rig.master, data + pos, len)) return 0;
    sent.insert(sent.end(), data + pos, data + pos + len);
    pos += len;
  }

  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(1000);
  const size_t maxCalls = sent.size() + 16;
  for (size_t call = 0; got.size() < sent.size() && call < maxCalls; ++call) {
    int max = kReadSizes[(pattern + call) % (sizeof kReadSizes / sizeof kReadSizes[0])];
    const size_t left = sent.size() - got.size();
    if (cutToWhatIsLeft && max > 0 && static_cast<size_t>(max) > left) max = static_cast<int>(left);
    const int n = s.Read(max < 0 ? nullptr : buf.data(), max < 0 ? 8 : max);
    Check(n >= 0 && n <= (max < 0 ? 0 : max));  // a null buffer reads nothing
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  Check(got == sent);
  return 0;
}

}  // namespace serial_fuzz
