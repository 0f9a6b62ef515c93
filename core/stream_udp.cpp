#include "core/stream_udp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/stream_trace.h"
#include "platform/std/fd_wait.h"
#include "platform/std/socket_ipv4.h"

namespace HV {

CStreamComm_RadUDP::CStreamComm_RadUDP(const UDPStreamCommParam& param) : param_(param) {}

std::string CStreamComm_RadUDP::LinkName() const {
  return "UDP " + param_.host + ":" + std::to_string(param_.port);
}

CStreamComm_RadUDP::~CStreamComm_RadUDP() { Close(); }

int64_t CStreamComm_RadUDP::ReceiveWaitMs() const {
  // A link time-out of 0 waits without limit.
  return param_.timeoutMs > 0 ? param_.timeoutMs : -1;
}

bool CStreamComm_RadUDP::Open() {
  if (socket_.IsOpen()) return true;
  if (const plat::IoStatus opened = socket_.Open(); !opened) {
    TraceStreamFailure(LinkName(), "open", opened);
    return false;
  }
  // The device's address is looked up once per opening. A host that does not resolve leaves the
  // socket open (as the link was asked for) but nothing can be sent and no reply is accepted.
  uint32_t address = 0;
  if (const plat::IoStatus resolved = plat::ResolveIpv4(param_.host, &address); resolved) {
    device_ = address;
  } else {
    TraceStreamFailure(LinkName(), "open (host look-up)", resolved);
    device_.reset();
  }
  return true;
}

void CStreamComm_RadUDP::Close() {
  pending_.clear();
  socket_.Close();
  device_.reset();
}

bool CStreamComm_RadUDP::IsOpen() { return socket_.IsOpen(); }

std::optional<size_t> CStreamComm_RadUDP::ReceiveOne(int64_t waitMs, plat::Ipv4Endpoint* from, bool anySender) {
  // Only the device may answer: datagrams from elsewhere are dropped as if never received. A link
  // to the broadcast address has no single device address, so it takes any sender. With an
  // unresolved host, 0.0.0.0 (never a sender's address) accepts nothing.
  std::optional<uint32_t> accept;
  if (anySender)
    accept.reset();
  else if (!device_)
    accept = plat::kIpv4Any;
  else if (*device_ != plat::kIpv4Broadcast)
    accept = *device_;
  buffer_.fill(0);
  plat::UdpReceived got;
  const plat::IoStatus received = socket_.Receive(buffer_.data(), buffer_.size(), waitMs, accept, &got);
  if (!received) {
    // Nothing arriving in time is the normal end of a wait, not a failure.
    if (received.kind != plat::IoErrorKind::kTimedOut) TraceStreamFailure(LinkName(), "read", received);
    return std::nullopt;
  }
  if (from) *from = got.from;
  return got.size;
}

int CStreamComm_RadUDP::Read(void* buffer, int max) {
  if (pending_.empty()) {
    if (!socket_.IsOpen()) return 0;
    std::optional<size_t> n = ReceiveOne(ReceiveWaitMs(), nullptr);
    if (!n || *n == 0) return 0;
    pending_.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  size_t k = std::min(pending_.size(), static_cast<size_t>(std::max(max, 0)));
  if (k == 0 || buffer == nullptr) return 0;
  std::memcpy(buffer, pending_.data(), k);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(k));
  return static_cast<int>(k);
}

bool CStreamComm_RadUDP::Write(const void* buffer, int count) {
  if (count < 0) return false;
  return SendChecked("write", device_, buffer, count);
}

bool CStreamComm_RadUDP::Broadcast(const void* buffer, int count) {
  // The bytes go out as they are (no text conversion, which would turn bytes above 0x7F into '?').
  if (count < 0) return false;
  return SendChecked("broadcast", plat::kIpv4Broadcast, buffer, count);
}

bool CStreamComm_RadUDP::SendChecked(const char* what, std::optional<uint32_t> to, const void* buffer, int count) {
  if (!socket_.IsOpen()) {
    TraceStreamFailure(LinkName(), what, "link not open");
    return false;
  }
  if (!to) {
    TraceStreamFailure(LinkName(), what, "host did not resolve");
    return false;
  }
  const plat::IoStatus sent = socket_.SendTo({*to, param_.port}, buffer, static_cast<size_t>(count));
  if (!sent) TraceStreamFailure(LinkName(), what, sent);
  return sent.Ok();
}

void CStreamComm_RadUDP::ClearRx() {
  pending_.clear();
  if (!socket_.IsOpen()) return;
  // Throws away every datagram already queued, from whatever sender, without waiting for more. An
  // empty datagram does not end the draining: an empty queue does, or the link's read time-out,
  // so datagrams that keep coming (a flood from another address) cannot hold the link for ever.
  const int64_t waitMs = ReceiveWaitMs();
  const int64_t end = waitMs < 0 ? INT64_MAX : plat::MonotonicMs() + waitMs;
  while (ReceiveOne(0, nullptr, true) && plat::MonotonicMs() < end) {
  }
}

void CStreamComm_RadUDP::ClearTx() {}

void CStreamComm_RadUDP::NextSocket() {
  // A new socket on a new local port: replies to the old port are never seen.
  Close();
  (void)Open();
}

std::vector<uint8_t> CStreamComm_RadUDP::ReceiveFrom(std::string* senderAddress, uint16_t* senderPort,
                                                     bool noWait) {
  if (senderAddress) senderAddress->clear();
  if (senderPort) *senderPort = 0;
  if (!socket_.IsOpen()) return {};
  plat::Ipv4Endpoint from;
  std::optional<size_t> n = ReceiveOne(noWait ? 0 : ReceiveWaitMs(), &from);
  if (!n || *n == 0) return {};
  if (senderAddress) *senderAddress = plat::FormatIpv4(from.address);
  if (senderPort) *senderPort = from.port;
  return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*n));
}

CStreamComm_RadCompoundUDP::CStreamComm_RadCompoundUDP(const UDPStreamCommParam& param) {
  for (auto& s : sockets_) s = std::make_unique<CStreamComm_RadUDP>(param);
}

CStreamComm_RadCompoundUDP::~CStreamComm_RadCompoundUDP() = default;

bool CStreamComm_RadCompoundUDP::Open() {
  for (auto& s : sockets_)
    if (!s->Open()) return false;
  return true;
}

void CStreamComm_RadCompoundUDP::Close() {
  for (auto& s : sockets_) s->Close();
}

bool CStreamComm_RadCompoundUDP::IsOpen() { return Socket(current_).IsOpen(); }

int CStreamComm_RadCompoundUDP::Read(void* buffer, int max) { return Socket(current_).Read(buffer, max); }

bool CStreamComm_RadCompoundUDP::Write(const void* buffer, int count) {
  return Socket(current_).Write(buffer, count);
}

bool CStreamComm_RadCompoundUDP::Broadcast(const void* buffer, int count) {
  return Socket(current_).Broadcast(buffer, count);
}

std::vector<uint8_t> CStreamComm_RadCompoundUDP::ReceiveFrom(std::string* senderAddress, uint16_t* senderPort,
                                                             bool noWait) {
  return Socket(current_).ReceiveFrom(senderAddress, senderPort, noWait);
}

void CStreamComm_RadCompoundUDP::ClearRx() {
  for (auto& s : sockets_) s->ClearRx();
}

void CStreamComm_RadCompoundUDP::ClearTx() {}

void CStreamComm_RadCompoundUDP::NextSocket() { current_ = (current_ + 1) % kSocketCount; }

}  // namespace HV
