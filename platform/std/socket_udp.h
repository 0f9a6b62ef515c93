// A thin POSIX UDP socket for the device link and its tests: broadcast allowed, bound to any
// address and a port the system chooses, datagrams sent to an IPv4 endpoint and received with a
// poll time-out, optionally only from one address. No locking: one thread uses a socket at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/std/io_status.h"
#include "platform/std/socket_ipv4.h"

namespace plat {

struct UdpReceived {
  size_t size = 0;          // bytes stored (at most the buffer's capacity)
  bool truncated = false;   // the datagram was longer; the rest was discarded
  Ipv4Endpoint from;
};

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // A new socket with SO_BROADCAST, bound to bindAddress (default any) and a system-chosen port
  // (or the given one).
  IoStatus Open(uint32_t bindAddress = kIpv4Any, uint16_t bindPort = 0);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The bound local port; 0 while closed.
  uint16_t LocalPort() const { return localPort_; }

  // One datagram with exactly these bytes (an empty one when size is 0).
  IoStatus SendTo(const Ipv4Endpoint& to, const void* data, size_t size);

  // Receives one datagram into buffer (capacity bytes; a longer datagram is cut to capacity and
  // its rest discarded). waitMs < 0 waits without limit (on purpose, for a link whose read
  // time-out is 0), 0 takes only what is already queued.
  // With acceptFrom set, datagrams from any other address are discarded as if never received and
  // the wait goes on to its end, never beyond it however many arrive (a wait of 0 ends at the
  // first discarded one). kTimedOut when nothing (acceptable) came.
  IoStatus Receive(void* buffer, size_t capacity, int64_t waitMs, std::optional<uint32_t> acceptFrom,
                   UdpReceived* received);

 private:
  int fd_ = -1;
  uint16_t localPort_ = 0;
};

}  // namespace plat
