#include "sim/link_udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tracker_sim {
namespace {

// Large enough for any UDP payload, so an overlong datagram is seen whole and can be ignored.
constexpr size_t kReceiveBuffer = 65536;
// The socket's queue: a host's burst of a few thousand short datagrams waits here instead of being
// dropped by the system while the I/O thread is busy.
constexpr int kSocketQueueBytes = 4 << 20;

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

std::string AddressText(const in_addr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

in_addr ParseIPv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1)
    throw std::invalid_argument("not a dotted IPv4 address: " + text);
  return a;
}

UdpLink::~UdpLink() { Close(); }

void UdpLink::Open(const std::string& address, uint16_t port, bool reuseAddr) {
  Close();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = ParseIPv4(address);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot create a UDP socket: " + ErrnoText(errno));
  auto fail = [&](const std::string& what) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(what + ": " + ErrnoText(err));
  };
  int one = 1;
  if (reuseAddr && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    fail("cannot share UDP port " + std::to_string(port));
  // Without the destination address broadcasts cannot be told apart.
  if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0)
    fail("cannot ask for the destination address of datagrams");
  // Past the system's limit for a privileged process, else up to that limit.
  const int queue = kSocketQueueBytes;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue) != 0 &&
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue) != 0)
    fail("cannot size the UDP receive queue");
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EADDRINUSE)
      throw std::runtime_error("UDP port " + std::to_string(port) + " on " + address + " is in use");
    throw std::runtime_error("cannot bind UDP " + address + ":" + std::to_string(port) + ": " +
                             ErrnoText(err));
  }
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) fail("cannot read the bound UDP port");
  fd_ = fd;
  port_ = ntohs(sa.sin_port);
  wildcard_ = sa.sin_addr.s_addr == htonl(INADDR_ANY);
  buffer_.assign(kReceiveBuffer, 0);
}

void UdpLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void UdpLink::SetReuseAddr() {
  int one = 1;
  if (fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    throw std::runtime_error("cannot share UDP port " + std::to_string(port_) + ": " + ErrnoText(errno));
}

bool UdpLink::Receive(Datagram* out) {
  if (fd_ < 0) return false;
  iovec iov{buffer_.data(), buffer_.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr msg{};
  msg.msg_name = &out->source;
  msg.msg_namelen = sizeof out->source;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd_, &msg, MSG_TRUNC);
  if (n < 0) return false;
  const size_t got = std::min(static_cast<size_t>(n), buffer_.size());
  out->bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(got));
  out->truncated = static_cast<size_t>(n) > buffer_.size();
  out->destination.s_addr = INADDR_ANY;
  out->local.s_addr = INADDR_ANY;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      out->destination = info.ipi_addr;
      out->local = info.ipi_spec_dst;
    }
  }
  return true;
}

bool UdpLink::Send(const Bytes& bytes, const sockaddr_in& to, in_addr from) const {
  if (fd_ < 0 || bytes.empty()) return false;
  if (!wildcard_ || from.s_addr == htonl(INADDR_ANY)) {
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(bytes.size());
  }
  iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr_in*>(&to);
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_spec_dst = from;
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  return ::sendmsg(fd_, &msg, 0) == static_cast<ssize_t>(bytes.size());
}

UdpSender::UdpSender(const std::string& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = ParseIPv4(address);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("cannot create a UDP socket: " + ErrnoText(errno));
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("cannot bind UDP " + address + ": " + ErrnoText(err));
  }
}

UdpSender::~UdpSender() {
  if (fd_ >= 0) ::close(fd_);
}

bool UdpSender::Send(const Bytes& bytes, const sockaddr_in& to) const {
  if (bytes.empty()) return false;
  return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(bytes.size());
}

void BroadcastAddresses::Refresh() {
  addrs_.assign(1, htonl(INADDR_BROADCAST));
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
    const auto* b = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
    addrs_.push_back(b->sin_addr.s_addr);
  }
  ::freeifaddrs(list);
}

bool BroadcastAddresses::Contains(const in_addr& a) const {
  return std::find(addrs_.begin(), addrs_.end(), a.s_addr) != addrs_.end();
}

}  // namespace tracker_sim
