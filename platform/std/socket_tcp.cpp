#include "platform/std/socket_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/std/fd_wait.h"

namespace plat {

TcpSocket::~TcpSocket() { Close(); }

IoStatus TcpSocket::Connect(const Ipv4Endpoint& to, int64_t connectTimeoutMs) {
  if (fd_ >= 0) return IoStatus::Mistake("TCP socket already connected");
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return IoStatus::System("socket", errno);
  auto fail = [fd](IoStatus s) {
    ::close(fd);
    return s;
  };
  int on = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    return fail(IoStatus::System("setsockopt TCP_NODELAY", errno));
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(to.address);
  sin.sin_port = htons(to.port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return fail(IoStatus::System("connect", errno));
    int r = PollFor(fd, POLLOUT, connectTimeoutMs < 0 ? -1 : connectTimeoutMs);
    if (r < 0) return fail(IoStatus::System("poll", errno));
    if (r == 0) return fail(IoStatus::TimedOut("connect time-out"));
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(IoStatus::System("getsockopt", errno));
    if (err != 0) return fail(IoStatus::System("connect", err));
  }
  fd_ = fd;
  peerClosed_ = false;
  input_.clear();
  return IoStatus::Success();
}

void TcpSocket::Close() {
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
  peerClosed_ = false;
  input_.clear();
}

int TcpSocket::Fill(IoStatus* status) {
  unsigned char chunk[4096];
  for (;;) {
    ssize_t k = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (k > 0) {
      input_.insert(input_.end(), chunk, chunk + k);
      return static_cast<int>(k);
    }
    if (k == 0) {
      peerClosed_ = true;
      *status = IoStatus::System("recv", ECONNRESET);
      status->text = "connection closed by peer";
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    peerClosed_ = true;
    *status = IoStatus::System("recv", errno);
    return -1;
  }
}

bool TcpSocket::Connected() {
  if (fd_ < 0) return false;
  if (!peerClosed_) {
    IoStatus ignored;
    while (Fill(&ignored) > 0) {
    }
  }
  return !peerClosed_ || !input_.empty();
}

IoStatus TcpSocket::SendAll(const void* data, size_t size, int64_t waitMs) {
  if (fd_ < 0) return IoStatus::Mistake("TCP socket not connected");
  if (size > 0 && data == nullptr) return IoStatus::Mistake("no data to send");
  const auto* p = static_cast<const unsigned char*>(data);
  const int64_t deadline = MonotonicMs() + std::max<int64_t>(waitMs, 0);
  size_t sent = 0;
  while (sent < size) {
    ssize_t k = ::send(fd_, p + sent, size - sent, MSG_NOSIGNAL);
    if (k > 0) {
      sent += static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket is non-blocking; a full send buffer waits for room until the deadline.
      const int64_t left = deadline - MonotonicMs();
      if (left <= 0) return IoStatus::TimedOut("send time-out (" + std::to_string(sent) + " of " + std::to_string(size) + " bytes sent)");
      if (PollFor(fd_, POLLOUT, left) < 0) return IoStatus::System("poll", errno);
      continue;
    }
    return IoStatus::System("send", k < 0 ? errno : EIO);
  }
  return IoStatus::Success();
}

IoStatus TcpSocket::ReceiveExact(void* buffer, size_t n, int64_t waitMs) {
  if (fd_ < 0) return IoStatus::Mistake("TCP socket not connected");
  if (n > 0 && buffer == nullptr) return IoStatus::Mistake("no receive buffer");
  if (n == 0) return IoStatus::Success();
  while (input_.size() < n) {
    IoStatus s;
    if (peerClosed_) return IoStatus::System("recv", ECONNRESET);
    int r = Fill(&s);
    if (r < 0) return s;
    if (r > 0) continue;
    int64_t start = MonotonicMs();
    int p = PollFor(fd_, POLLIN, waitMs);
    if (p < 0) return IoStatus::System("poll", errno);
    if (p == 0 && (waitMs >= 0 && MonotonicMs() - start >= waitMs)) return IoStatus::TimedOut("read time-out");
  }
  std::memcpy(buffer, input_.data(), n);
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
  return IoStatus::Success();
}

}  // namespace plat
