#include "core/stream_tcp.h"

#include <string>

#include "core/stream_trace.h"
#include "platform/std/socket_ipv4.h"

namespace HV {

CStreamComm_RadTCP::CStreamComm_RadTCP(const TCPStreamCommParam& param) : param_(param) {}

CStreamComm_RadTCP::~CStreamComm_RadTCP() { Close(); }

const char* CStreamComm_RadTCP::NotOpenReason() const {
  return client_.HasSocket() ? "connection closed by peer" : "link not open";
}

std::string CStreamComm_RadTCP::LinkName() const {
  return "TCP " + param_.host + ":" + std::to_string(param_.port);
}

bool CStreamComm_RadTCP::Open() {
  // A connected stream stays as it is.
  if (client_.Connected()) return true;
  client_.Close();
  uint32_t address = 0;
  if (const plat::IoStatus resolved = plat::ResolveIpv4(param_.host, &address); !resolved) {
    TraceStreamFailure(LinkName(), "open (host look-up)", resolved);
    return false;
  }
  if (const plat::IoStatus connected = client_.Connect({address, param_.port}, kConnectTimeoutMs); !connected) {
    TraceStreamFailure(LinkName(), "open", connected);
    return false;
  }
  readTimeoutMs_ = param_.timeoutMs > 0 ? param_.timeoutMs : -1;
  return true;
}

void CStreamComm_RadTCP::Close() { client_.Close(); }

bool CStreamComm_RadTCP::IsOpen() { return client_.Connected(); }

int CStreamComm_RadTCP::Read(void* buffer, int count) {
  if (count <= 0 || buffer == nullptr) return 0;
  if (!IsOpen()) {
    TraceStreamFailure(LinkName(), "read", NotOpenReason());
    return 0;
  }
  const plat::IoStatus read = client_.ReceiveExact(buffer, static_cast<size_t>(count), readTimeoutMs_);
  if (read) return count;
  // Running out of time is the normal end of a wait, not a failure.
  if (read.kind != plat::IoErrorKind::kTimedOut) TraceStreamFailure(LinkName(), "read", read);
  return 0;
}

bool CStreamComm_RadTCP::Write(const void* buffer, int count) {
  if (count < 0) return false;
  if (!IsOpen()) {
    TraceStreamFailure(LinkName(), "write", NotOpenReason());
    return false;
  }
  const plat::IoStatus sent = client_.SendAll(buffer, static_cast<size_t>(count), WriteTimeoutMs(param_.timeoutMs));
  if (sent) return true;
  TraceStreamFailure(LinkName(), "write", sent);
  // Part of the bytes may have gone: the peer's byte stream is no longer in step, so the
  // connection ends here and the next Open makes a fresh one.
  client_.Close();
  return false;
}

void CStreamComm_RadTCP::ClearRx() { client_.DiscardBuffered(); }

void CStreamComm_RadTCP::ClearTx() {}

}  // namespace HV
