// Scripted host for the simulator's tests: raw UDP sockets and a raw pseudo-terminal client, with
// no use of the console's own transport code, so that an encoding slip on either side shows up.
// Each client belongs to one test thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim_test {

using tracker_sim::Bytes;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// True when no interface but loopback is up, as inside the private network namespace
// (scripts/netns.sh). Tests that broadcast or bind the wildcard address check it first.
inline bool OnlyLoopbackIsUp() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool only = true;
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if ((i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) only = false;
  ::freeifaddrs(list);
  return only;
}

inline sockaddr_in Addr(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// A UDP socket bound to a loopback address and an ephemeral port.
class UdpClient {
 public:
  explicit UdpClient(const std::string& bindIp = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a = Addr(bindIp, 0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpClient() { ::close(fd_); }
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  uint16_t Port() const { return port_; }

  void Send(const Bytes& b, uint16_t port, const std::string& ip = "127.0.0.1") {
    sockaddr_in a = Addr(ip, port);
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  void Send(const std::string& s, uint16_t port, const std::string& ip = "127.0.0.1") {
    Send(B(s), port, ip);
  }

  // One datagram within timeoutMs real milliseconds; nothing when none came.
  std::optional<Bytes> Receive(int timeoutMs, std::string* fromIp = nullptr, uint16_t* fromPort = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Bytes buf(2048);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    if (fromIp) {
      char t[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, t, sizeof t);
      *fromIp = t;
    }
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return buf;
  }

  // Sends a frame and returns the reply as text ("" when none came within timeoutMs).
  std::string Exchange(const std::string& frame, uint16_t port, int timeoutMs = 1000) {
    Send(frame, port);
    auto r = Receive(timeoutMs);
    return r ? S(*r) : std::string();
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The host's end of the pseudo-terminal: the slave opened raw.
class PtyClient {
 public:
  explicit PtyClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path);
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~PtyClient() { ::close(fd_); }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  void Write(const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
      const ssize_t w = ::write(fd_, b.data() + done, b.size() - done);
      if (w <= 0) throw std::runtime_error("pty write");
      done += static_cast<size_t>(w);
    }
  }
  void Write(const std::string& s) { Write(B(s)); }

  // Bytes up to and including the count-th CR, within timeoutMs; what came when time ran out.
  std::string ReadReplies(int count = 1, int timeoutMs = 1000) {
    std::string out;
    const int64_t deadline = NowMs() + timeoutMs;
    int crs = 0;
    while (crs < count) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char c;
      if (::read(fd_, &c, 1) != 1) break;
      out += c;
      if (c == '\r') ++crs;
    }
    return out;
  }
  // The next n bytes, within timeoutMs; what came when time ran out.
  std::string ReadBytes(size_t n, int timeoutMs) {
    std::string out;
    const int64_t deadline = NowMs() + timeoutMs;
    while (out.size() < n) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[256];
      const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }
  // Everything that arrives within timeoutMs.
  std::string Drain(int timeoutMs) {
    std::string out;
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  std::string Exchange(const std::string& frame, int timeoutMs = 1000) {
    Write(frame);
    return ReadReplies(1, timeoutMs);
  }

 private:
  int fd_ = -1;
};

// A started simulator on 127.0.0.1, ephemeral port, manual clock.
inline tracker_sim::Config ManualConfig() {
  tracker_sim::Config c;
  c.manualClock = true;
  return c;
}

// Waits until the simulator has logged receiving exactly these bytes n times.
inline bool WaitReceived(tracker_sim::Simulator& sim, const std::string& bytes, int nth = 1,
                         int timeoutMs = 1000) {
  const Bytes b = B(bytes);
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    int count = 0;
    for (const auto& e : sim.log())
      if (e.dir == tracker_sim::LogDir::Received && e.bytes == b) ++count;
    if (count >= nth) return true;
    if (NowMs() >= deadline) return false;
    ::usleep(1000);
  }
}

// The log entries after the n-th receipt of `bytes`, up to the next received entry.
inline std::vector<tracker_sim::LogEntry> SentAfter(const std::vector<tracker_sim::LogEntry>& log,
                                                    const std::string& bytes, int nth = 1) {
  std::vector<tracker_sim::LogEntry> out;
  const Bytes b = B(bytes);
  int count = 0;
  bool in = false;
  for (const auto& e : log) {
    if (e.dir == tracker_sim::LogDir::Received) {
      if (in) break;
      if (e.bytes == b && ++count == nth) in = true;
      continue;
    }
    if (in) out.push_back(e);
  }
  return out;
}

}  // namespace sim_test
