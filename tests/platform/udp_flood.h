// Foreign traffic for the UDP tests (inside the loopback-only network namespace): datagrams from
// another loopback address, 127.0.0.2, to one or more ports on 127.0.0.1, that keep coming however
// long a wait under test goes on.
//
// While it lasts, the flood is also the clock that the waits' deadlines read (plat::IWaitClock):
// every look at it moves it on by one millisecond, and first makes sure that a foreign datagram is
// queued at every target port. A wait under the flood therefore always finds a datagram to take,
// never an empty queue, and can end only at its deadline, however the machine's threads are
// scheduled; where it ended is read on the clock, not timed. Sender threads keep the queues full
// in between, as a real flood would.
//
// The flood ends when the clock passes its horizon, far beyond any wait under test, so that a wait
// that ignored its deadline still comes back and shows on the clock how far it went.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/std/fd_wait.h"

namespace udp_test {

class UdpFlood final : public plat::IWaitClock {
 public:
  static constexpr uint32_t kFrom = 0x7F000002;  // 127.0.0.2
  static constexpr int64_t kStartMs = 1'000'000;

  // Floods the sockets bound to these ports (in this process) until the clock has moved on by
  // lastsMs, and installs itself as the wait clock until destroyed.
  UdpFlood(std::vector<uint16_t> toPorts, int64_t lastsMs, int senders = 2)
      : ports_(std::move(toPorts)), horizon_(kStartMs + lastsMs) {
    for (uint16_t port : ports_) targets_.push_back(SocketBoundTo(port));
    topUp_ = OpenSender();
    for (int i = 0; i < senders; ++i) {
      const int fd = OpenSender();
      if (fd < 0) continue;
      senders_.push_back(fd);
      threads_.emplace_back([this, fd] { Send(fd); });
    }
    plat::SetWaitClock(this);
  }
  UdpFlood(uint16_t toPort, int64_t lastsMs) : UdpFlood(std::vector<uint16_t>{toPort}, lastsMs) {}
  ~UdpFlood() override {
    plat::SetWaitClock(nullptr);
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    for (int fd : senders_) ::close(fd);
    if (topUp_ >= 0) ::close(topUp_);
  }
  UdpFlood(const UdpFlood&) = delete;
  UdpFlood& operator=(const UdpFlood&) = delete;

  // Whether every target socket was found and the flood's own sockets were set up.
  bool Running() const {
    for (int fd : targets_)
      if (fd < 0) return false;
    return topUp_ >= 0 && !threads_.empty();
  }

  // A look at the clock, by the code under test.
  int64_t NowMs() override {
    if (now_.load() < horizon_)
      for (size_t i = 0; i < ports_.size(); ++i) TopUp(targets_[i], ports_[i]);
    return now_.fetch_add(1);
  }
  // The clock as it stands, without a look that moves it.
  int64_t Peek() const { return now_.load(); }

 private:
  static int OpenSender() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(kFrom);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // The descriptor of this process's UDP socket bound to port (on any address but the flood's).
  static int SocketBoundTo(uint16_t port) {
    rlimit files{};
    const int last = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                         ? static_cast<int>(files.rlim_cur)
                         : 65536;
    for (int fd = 0; fd < last; ++fd) {
      int type = 0;
      socklen_t typeLen = sizeof type;
      sockaddr_in sin{};
      socklen_t len = sizeof sin;
      if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_DGRAM) continue;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0 || sin.sin_family != AF_INET) continue;
      if (ntohs(sin.sin_port) == port && ntohl(sin.sin_addr.s_addr) != kFrom) return fd;
    }
    return -1;
  }

  static sockaddr_in To(uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return to;
  }

  // Returns once a datagram is queued at fd, sending another (and another, should the system drop
  // one) until it has arrived.
  void TopUp(int fd, uint16_t port) {
    if (fd < 0 || topUp_ < 0) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return;
    const sockaddr_in to = To(port);
    do {
      (void)::sendto(topUp_, kJunk, sizeof kJunk - 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (::poll(&p, 1, 1) <= 0);
  }

  void Send(int fd) {
    if (ports_.empty()) return;
    constexpr int kBatch = 64;
    std::vector<sockaddr_in> to;
    for (uint16_t port : ports_) to.push_back(To(port));
    iovec iov{const_cast<char*>(kJunk), sizeof kJunk - 1};
    std::vector<mmsghdr> batch(kBatch);
    for (size_t i = 0; i < batch.size(); ++i) {
      mmsghdr& m = batch[i];
      m.msg_hdr = msghdr{};
      m.msg_hdr.msg_name = &to[i % to.size()];
      m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
      m.msg_hdr.msg_iov = &iov;
      m.msg_hdr.msg_iovlen = 1;
    }
    while (!stop_ && now_.load() < horizon_) (void)::sendmmsg(fd, batch.data(), kBatch, 0);
  }

  static constexpr char kJunk[] = "=junk\r";
  const std::vector<uint16_t> ports_;
  const int64_t horizon_;
  std::vector<int> targets_;
  int topUp_ = -1;
  std::vector<int> senders_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> now_{kStartMs};
};

}  // namespace udp_test
