// fuzz-links: hv_core
// Feeds the input as datagrams, from the device and from a stranger, to a UDP stream over
// loopback and reads them back with varying sizes: the bytes handed out must be exactly the
// device's datagrams, each cut to the 1500-byte buffer, in order; strangers' datagrams never
// appear; ClearRx leaves nothing behind. Runs inside the loopback-only network namespace.
//
// Input: byte 0 picks the read-size pattern; then records of two header bytes (bit 7 of the
// first: sent by the stranger; the low 12 bits: length, taken modulo 2101) and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/stream_udp.h"
#include "platform/std/socket_udp.h"

namespace {

constexpr size_t kMaxDatagrams = 24;
constexpr int kReadSizes[] = {1, 0, 3, 12, 1500, 7, 2000, 64, 2, 1499};

struct Rig {
  plat::UdpSocket device;
  plat::UdpSocket stranger;
  std::unique_ptr<HV::CStreamComm_RadUDP> stream;
  bool ok = false;

  Rig() {
    if (!device.Open(plat::kIpv4Loopback) || !stranger.Open(0x7F000002)) return;
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = device.LocalPort();
    p.timeoutMs = 20;  // datagrams are queued before reading; a time-out means one was lost
    stream = std::make_unique<HV::CStreamComm_RadUDP>(p);
    ok = stream->Open();
  }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (!rig.ok) return 0;
  HV::CStreamComm_RadUDP& s = *rig.stream;
  s.ClearRx();
  if (size == 0) return 0;

  const size_t pattern = data[0];
  std::vector<uint8_t> expected;
  size_t pos = 1, count = 0;
  while (pos + 2 <= size && count < kMaxDatagrams) {
    const bool fromStranger = (data[pos] & 0x80) != 0;
    size_t len = ((static_cast<size_t>(data[pos] & 0x0F) << 8) | data[pos + 1]) % 2101;
    pos += 2;
    if (len > size - pos) len = size - pos;
    const uint8_t* bytes = data + pos;
    pos += len;
    ++count;
    plat::UdpSocket& from = fromStranger ? rig.stranger : rig.device;
    if (!from.SendTo({plat::kIpv4Loopback, s.LocalPort()}, bytes, len)) return 0;
    if (!fromStranger) expected.insert(expected.end(), bytes, bytes + (len < 1500 ? len : 1500));
  }

  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(2000);
  const size_t maxCalls = expected.size() + 3 * count + 16;
  for (size_t call = 0; got.size() < expected.size() && call < maxCalls; ++call) {
    const int max = kReadSizes[(pattern + call) % (sizeof kReadSizes / sizeof kReadSizes[0])];
    const int n = s.Read(buf.data(), max);
    Check(n >= 0 && n <= max);
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  Check(got == expected);

  s.ClearRx();
  Check(s.PendingSize() == 0);
  Check(s.ReceiveFrom(nullptr, nullptr, true).empty());
  return 0;
}
