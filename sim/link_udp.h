// The simulator's UDP socket: bound to one address and port, with IP_PKTINFO so that each
// datagram's destination address is known (broadcasts are told apart). Plain POSIX; the socket is
// non-blocking. Receive on the simulator's I/O thread only; Send from any thread holding the
// simulator's mutex (sendto itself is thread-safe).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace tracker_sim {

struct Datagram {
  Bytes bytes;
  sockaddr_in source{};
  in_addr destination{};  // as addressed by the sender (IP_PKTINFO), a broadcast address included
  in_addr local{};        // the local address it reached: the address a device replies from
  bool truncated = false;  // longer than the receive buffer
};

std::string AddressText(const in_addr& a);
// Dotted IPv4 to an address; throws std::invalid_argument when malformed.
in_addr ParseIPv4(const std::string& text);

class UdpLink {
 public:
  UdpLink() = default;
  ~UdpLink();
  UdpLink(const UdpLink&) = delete;
  UdpLink& operator=(const UdpLink&) = delete;

  // Binds address:port. reuseAddr sets SO_REUSEADDR before binding. Throws std::runtime_error with
  // a readable message on failure (the port in use among them).
  void Open(const std::string& address, uint16_t port, bool reuseAddr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  uint16_t Port() const { return port_; }
  // Sets SO_REUSEADDR on the open socket (for a second device sharing the port); throws
  // std::runtime_error when the system refuses.
  void SetReuseAddr();

  // One datagram without waiting; false when none is queued (or on an error).
  bool Receive(Datagram* out);
  // Sends one datagram; false on an error. A socket bound to the wildcard address sends it from
  // `from` (the local address the request reached) unless that is 0.0.0.0, as a device with that
  // address would; a socket bound to one address always sends from it.
  bool Send(const Bytes& bytes, const sockaddr_in& to, in_addr from = in_addr{}) const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  bool wildcard_ = false;
  std::vector<uint8_t> buffer_;
};

// A send-only socket bound to address:0, for answers that must come from another address.
class UdpSender {
 public:
  explicit UdpSender(const std::string& address);  // throws std::runtime_error
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;
  bool Send(const Bytes& bytes, const sockaddr_in& to) const;

 private:
  int fd_ = -1;
};

// The broadcast addresses of this machine: 255.255.255.255 and every interface's broadcast address.
class BroadcastAddresses {
 public:
  void Refresh();
  bool Contains(const in_addr& a) const;

 private:
  std::vector<uint32_t> addrs_;  // network byte order
};

}  // namespace tracker_sim
