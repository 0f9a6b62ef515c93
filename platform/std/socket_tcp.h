// A thin POSIX TCP client for the trace sink: connect with a time-out, Nagle off, sends that never
// raise SIGPIPE, and reads of exactly n bytes through an input buffer with a read time-out.
// No locking: one thread uses a socket at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/std/io_status.h"
#include "platform/std/socket_ipv4.h"

namespace plat {

class TcpSocket {
 public:
  static constexpr int64_t kDefaultConnectTimeoutMs = 2000;

  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects, giving up after connectTimeoutMs; TCP_NODELAY is set.
  IoStatus Connect(const Ipv4Endpoint& to, int64_t connectTimeoutMs = kDefaultConnectTimeoutMs);
  // Closes the socket and drops buffered input.
  void Close();
  bool HasSocket() const { return fd_ >= 0; }
  // Still usable: a socket, and the peer has not closed it (or its last bytes are still buffered).
  // Pulls what has arrived into the input buffer without waiting.
  bool Connected();

  // Sends every byte (MSG_NOSIGNAL: a closed peer gives EPIPE, never a signal) within waitMs
  // for the whole send (a negative allowance counts as 0: only what fits at once). A send always
  // has a deadline: a peer that stops reading must not hold the caller. When it passes the
  // result is kTimedOut, and an unknown part of the bytes has gone: the byte stream is broken
  // and the caller should close the socket.
  IoStatus SendAll(const void* data, size_t size, int64_t waitMs);
  // Reads exactly n bytes. Each wait for more input lasts at most waitMs (< 0: without limit, on
  // purpose: a link whose read time-out is 0 waits for its peer); when one runs out the result
  // is kTimedOut and what arrived stays buffered.
  IoStatus ReceiveExact(void* buffer, size_t n, int64_t waitMs);
  // Drops input already received and buffered; nothing more is read from the socket.
  void DiscardBuffered() { input_.clear(); }
  size_t Buffered() const { return input_.size(); }

 private:
  // Moves what the socket has into input_: >0 bytes moved, 0 nothing there, -1 peer closed or
  // error (status set).
  int Fill(IoStatus* status);

  int fd_ = -1;
  bool peerClosed_ = false;
  std::vector<unsigned char> input_;
};

}  // namespace plat
