// The UDP streams of the Wi-Fi link: one datagram per command and per reply, presented as a byte
// stream. CStreamComm_RadUDP is one socket; CStreamComm_RadCompoundUDP rotates over three so that a
// late reply lands on a socket the next conversation does not read. Replies are taken only from
// the device's address. A failed open, write or read (not a time-out) leaves its reason in the
// developers' trace. No locking: one thread uses a stream at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stream_comm.h"
#include "platform/std/socket_udp.h"

namespace HV {

class CStreamComm_RadUDP : public IUDPStreamComm {
 public:
  // Receive buffer size; a longer datagram is cut to it.
  static constexpr int kBufferSize = 1500;

  explicit CStreamComm_RadUDP(const UDPStreamCommParam& param);
  ~CStreamComm_RadUDP() override;
  CStreamComm_RadUDP(const CStreamComm_RadUDP&) = delete;
  CStreamComm_RadUDP& operator=(const CStreamComm_RadUDP&) = delete;

  bool Open() override;
  void Close() override;
  bool IsOpen() override;
  int Read(void* buffer, int max) override;
  bool Write(const void* buffer, int count) override;
  void ClearRx() override;
  void ClearTx() override;
  void NextSocket() override;
  bool Broadcast(const void* buffer, int count) override;
  std::vector<uint8_t> ReceiveFrom(std::string* senderAddress, uint16_t* senderPort, bool noWait) override;

  // The local port of the open socket; 0 while closed.
  uint16_t LocalPort() const { return socket_.LocalPort(); }
  // Bytes of the last datagram not yet handed out by Read.
  size_t PendingSize() const { return pending_.size(); }
  const UDPStreamCommParam& Param() const { return param_; }

 private:
  // Receives one datagram into buffer_ (from the device only, unless its host is the broadcast
  // address or anySender is set). Empty optional when nothing came; a size of 0 for an empty
  // datagram.
  std::optional<size_t> ReceiveOne(int64_t waitMs, plat::Ipv4Endpoint* from, bool anySender = false);
  // The link's read time-out; < 0 (a time-out of 0) waits for a datagram without limit, on purpose.
  int64_t ReceiveWaitMs() const;
  // Sends one datagram to the address (none: the host did not resolve); traces a failure.
  bool SendChecked(const char* what, std::optional<uint32_t> to, const void* buffer, int count);
  // "UDP <host>:<port>", how the trace names this link.
  std::string LinkName() const;

  UDPStreamCommParam param_;
  plat::UdpSocket socket_;
  std::vector<uint8_t> pending_;
  // The device's address, resolved at each Open; empty when its host did not resolve.
  std::optional<uint32_t> device_;
  std::array<uint8_t, kBufferSize> buffer_{};
};

class CStreamComm_RadCompoundUDP : public IUDPStreamComm {
 public:
  static constexpr int kSocketCount = 3;

  explicit CStreamComm_RadCompoundUDP(const UDPStreamCommParam& param);
  ~CStreamComm_RadCompoundUDP() override;

  bool Open() override;
  void Close() override;
  bool IsOpen() override;
  int Read(void* buffer, int max) override;
  bool Write(const void* buffer, int count) override;
  void ClearRx() override;
  void ClearTx() override;
  void NextSocket() override;
  bool Broadcast(const void* buffer, int count) override;
  std::vector<uint8_t> ReceiveFrom(std::string* senderAddress, uint16_t* senderPort, bool noWait) override;

  int Current() const { return current_; }
  CStreamComm_RadUDP& Socket(int index) { return *sockets_.at(static_cast<size_t>(index)); }

 private:
  std::array<std::unique_ptr<CStreamComm_RadUDP>, kSocketCount> sockets_;
  int current_ = 0;
};

}  // namespace HV
