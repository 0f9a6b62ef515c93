#include "core/stream_tcp.h"

#include "platform/std/socket_ipv4.h"

namespace HV {

CStreamComm_RadTCP::CStreamComm_RadTCP(const TCPStreamCommParam& param) : param_(param) {}

CStreamComm_RadTCP::~CStreamComm_RadTCP() { Close(); }

bool CStreamComm_RadTCP::Open() {
  // A connected stream stays as it is.
  if (client_.Connected()) return true;
  client_.Close();
  uint32_t address = 0;
  if (!plat::ResolveIpv4(param_.host, &address)) return false;
  if (!client_.Connect({address, param_.port}, kConnectTimeoutMs)) return false;
  readTimeoutMs_ = param_.timeoutMs > 0 ? param_.timeoutMs : -1;
  return true;
}

void CStreamComm_RadTCP::Close() { client_.Close(); }

bool CStreamComm_RadTCP::IsOpen() { return client_.Connected(); }

int CStreamComm_RadTCP::Read(void* buffer, int count) {
  if (!IsOpen() || count <= 0 || buffer == nullptr) return 0;
  if (!client_.ReceiveExact(buffer, static_cast<size_t>(count), readTimeoutMs_)) return 0;
  return count;
}

bool CStreamComm_RadTCP::Write(const void* buffer, int count) {
  if (!IsOpen() || count < 0) return false;
  const plat::IoStatus sent = client_.SendAll(buffer, static_cast<size_t>(count), WriteTimeoutMs(param_.timeoutMs));
  if (sent) return true;
  // Part of the bytes may have gone: the peer's byte stream is no longer in step, so the
  // connection ends here and the next Open makes a fresh one.
  client_.Close();
  return false;
}

void CStreamComm_RadTCP::ClearRx() { client_.DiscardBuffered(); }

void CStreamComm_RadTCP::ClearTx() {}

}  // namespace HV
