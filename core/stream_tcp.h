// The TCP stream, used by the tracking trace's network sink: connects with a 2000 ms time-out,
// Nagle off, reads exactly the asked count under the read time-out, and writes that never raise
// SIGPIPE and never wait past their deadline (a write that runs out of time closes the stream,
// since part of it may have gone; the next Open connects afresh). A failed open, write or read
// (not a time-out) leaves its reason in the developers' trace. No locking: one thread uses a
// stream at a time.
#pragma once

#include <string>

#include "core/stream_comm.h"
#include "platform/std/socket_tcp.h"

namespace HV {

class CStreamComm_RadTCP : public IStreamComm {
 public:
  static constexpr int64_t kConnectTimeoutMs = 2000;
  // A write's allowance is the link's time-out; with a time-out of 0 (reads wait without limit)
  // it is the connect time-out, as a write never waits without limit.
  static int64_t WriteTimeoutMs(int32_t linkTimeoutMs) {
    return linkTimeoutMs > 0 ? linkTimeoutMs : kConnectTimeoutMs;
  }

  explicit CStreamComm_RadTCP(const TCPStreamCommParam& param);
  ~CStreamComm_RadTCP() override;
  CStreamComm_RadTCP(const CStreamComm_RadTCP&) = delete;
  CStreamComm_RadTCP& operator=(const CStreamComm_RadTCP&) = delete;

  bool Open() override;
  void Close() override;
  bool IsOpen() override;
  int Read(void* buffer, int count) override;
  bool Write(const void* buffer, int count) override;
  void ClearRx() override;
  void ClearTx() override;

  const TCPStreamCommParam& Param() const { return param_; }

 private:
  // "TCP <host>:<port>", how the trace names this link.
  std::string LinkName() const;
  // Why the stream is not open: never connected or closed here, or hung up by the peer.
  const char* NotOpenReason() const;

  TCPStreamCommParam param_;
  plat::TcpSocket client_;
  int64_t readTimeoutMs_ = -1;  // < 0: without limit (a link time-out of 0), on purpose
};

}  // namespace HV
