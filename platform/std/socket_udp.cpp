#include "platform/std/socket_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/std/fd_wait.h"

namespace plat {
namespace {

sockaddr_in ToSockaddr(const Ipv4Endpoint& e) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(e.address);
  sin.sin_port = htons(e.port);
  return sin;
}

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

IoStatus UdpSocket::Open(uint32_t bindAddress, uint16_t bindPort) {
  if (fd_ >= 0) return IoStatus::Mistake("UDP socket already open");
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return IoStatus::System("socket", errno);
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    int err = errno;
    ::close(fd);
    return IoStatus::System("setsockopt SO_BROADCAST", err);
  }
  sockaddr_in sin = ToSockaddr({bindAddress, bindPort});
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    int err = errno;
    ::close(fd);
    return IoStatus::System("bind", err);
  }
  socklen_t len = sizeof sin;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    int err = errno;
    ::close(fd);
    return IoStatus::System("getsockname", err);
  }
  fd_ = fd;
  localPort_ = ntohs(sin.sin_port);
  return IoStatus::Success();
}

void UdpSocket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    localPort_ = 0;
  }
}

IoStatus UdpSocket::SendTo(const Ipv4Endpoint& to, const void* data, size_t size) {
  if (fd_ < 0) return IoStatus::Mistake("UDP socket not open");
  if (size > 0 && data == nullptr) return IoStatus::Mistake("no data to send");
  sockaddr_in sin = ToSockaddr(to);
  for (;;) {
    ssize_t k = ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    if (k >= 0) return IoStatus::Success();
    if (errno != EINTR) return IoStatus::System("sendto", errno);
  }
}

IoStatus UdpSocket::Receive(void* buffer, size_t capacity, int64_t waitMs,
                            std::optional<uint32_t> acceptFrom, UdpReceived* received) {
  *received = UdpReceived{};
  if (fd_ < 0) return IoStatus::Mistake("UDP socket not open");
  if (capacity > 0 && buffer == nullptr) return IoStatus::Mistake("no receive buffer");
  const int64_t end = waitMs < 0 ? INT64_MAX : MonotonicMs() + waitMs;
  for (;;) {
    int64_t left = end == INT64_MAX ? -1 : std::max<int64_t>(0, end - MonotonicMs());
    const int r = PollFor(fd_, POLLIN, left);
    if (r < 0) return IoStatus::System("poll", errno);
    if (r == 0) {
      if (left > 0 && MonotonicMs() < end) continue;
      return IoStatus::TimedOut("no datagram");
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // MSG_TRUNC makes the call report the datagram's full length, so a cut one is known.
    ssize_t k = ::recvfrom(fd_, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &len);
    if (k >= 0) {
      uint32_t sender = ntohl(from.sin_addr.s_addr);
      if (!acceptFrom || sender == *acceptFrom) {
        received->size = std::min(static_cast<size_t>(k), capacity);
        received->truncated = static_cast<size_t>(k) > capacity;
        received->from = {sender, ntohs(from.sin_port)};
        return IoStatus::Success();
      }
    } else if (errno != EINTR && errno != EAGAIN && errno != ECONNREFUSED) {
      return IoStatus::System("recvfrom", errno);
    }
    // Nothing taken: another sender's datagram (discarded), a signal, a datagram the system
    // dropped after poll reported it, or an ICMP error from an earlier send (port unreachable),
    // which is reported once here and is not a datagram. The wait goes on, but other senders'
    // datagrams may keep coming faster than they are dropped, so that poll never times out: the
    // deadline is looked at before going round. A wait of 0 thus ends after the first of these.
    if (end != INT64_MAX && MonotonicMs() >= end) return IoStatus::TimedOut("no datagram");
  }
}

}  // namespace plat
