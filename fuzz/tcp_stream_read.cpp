// fuzz-links: hv_core
// Feeds the input, in chunks, from a loopback listener's side of a connection to the TCP stream,
// which reads it back with varying exact counts: a read hands out exactly the count asked for or
// nothing (the bytes then stay buffered for the next read), so the reads together give back a
// prefix of what was sent, in order, and the rest is still there. Optionally the listener closes
// the connection after sending: the buffered bytes are still handed out, then the stream reports
// closed and opens again. Runs inside the loopback-only network namespace.
//
// No read waits out the read time-out, so that an input takes microseconds: while the connection
// is up, a count larger than what is still to come is cut to it (waiting for bytes that never
// come is the time-out, which the stream's tests cover); once the listener has closed, the counts
// are used as they are, and one larger than what is buffered gives nothing at once.
//
// Input: byte 0 picks the read-count pattern, byte 1 bit 0 closes after sending; then records of
// one header byte (the chunk length) and that many bytes, at most 4096 bytes in all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/stream_tcp.h"

namespace {

constexpr size_t kMaxBytes = 4096;
constexpr int kReadCounts[] = {1, 4, 0, 13, 100, 2, 700, 1, 3, 64};

struct Rig {
  int listener = -1;
  int peer = -1;  // the accepted side of the stream's connection
  std::unique_ptr<HV::CStreamComm_RadTCP> stream;
  bool ok = false;

  Rig() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    HV::TCPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = ntohs(a.sin_port);
    // Sent bytes and the listener's close are on the loopback before any read, so no read waits
    // unless the machine stalls; the long allowance only keeps a stall from failing the input.
    p.timeoutMs = 500;
    stream = std::make_unique<HV::CStreamComm_RadTCP>(p);
    ok = Connect();
  }
  bool Connect() {
    if (peer >= 0) ::close(peer);
    peer = -1;
    if (!stream->Open()) return false;
    peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return peer >= 0;
  }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (!rig.ok) return 0;
  HV::CStreamComm_RadTCP& s = *rig.stream;
  if (!s.IsOpen() && !rig.Connect()) return 0;
  s.ClearRx();
  if (size < 2) return 0;

  const size_t pattern = data[0];
  const bool closeAfter = (data[1] & 1) != 0;
  std::vector<uint8_t> sent;
  size_t pos = 2;
  while (pos < size && sent.size() < kMaxBytes) {
    size_t len = data[pos++];
    len = std::min({len, size - pos, kMaxBytes - sent.size()});
    if (!SendAll(rig.peer, data + pos, len)) return 0;
    sent.insert(sent.end(), data + pos, data + pos + len);
    pos += len;
  }
  if (closeAfter) {
    ::close(rig.peer);
    rig.peer = -1;
  }

  // Exact reads: each gives its whole count or nothing. After the close, a count larger than
  // what is left gives nothing and keeps the rest for the smaller counts that follow.
  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(700);
  const size_t maxCalls = sent.size() + 16;
  for (size_t call = 0; got.size() < sent.size() && call < maxCalls; ++call) {
    int count = kReadCounts[(pattern + call) % (sizeof kReadCounts / sizeof kReadCounts[0])];
    const size_t left = sent.size() - got.size();
    if (!closeAfter && static_cast<size_t>(count) > left) count = static_cast<int>(left);
    const int n = s.Read(buf.data(), count);
    Check(n == 0 || n == count);
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  Check(got == sent);  // every count pattern holds a 1, so everything comes out

  if (closeAfter) {
    // Everything buffered was handed out and the peer is gone: the stream is closed, a read
    // gives nothing at once, and the stream opens again.
    Check(!s.IsOpen());
    Check(s.Read(buf.data(), 1) == 0);
    Check(rig.Connect());
  }
  return 0;
}
