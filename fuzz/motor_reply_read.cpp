// fuzz-links: hv_core
// Feeds arbitrary bytes, in memory, as the line's answer to a motor-controller command: the reply
// reader must keep to its limits (at most the frame length + 64 bytes dropped before the lead
// byte, at most 64 bytes of reply, no cut reply handed out), and every decoder of the mount
// (inquiries, status, position, board version, capabilities) must answer a result code without
// fault. The first input byte picks the frame length (bits 0-5), the axis (bit 6) and, with bit
// 7 set, the decoder by bits 0-1 (inquiry, status, position, board version); with bit 7 clear
// the capabilities.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/mc_halvorn.h"
#include "core/mount_halvorn_az.h"

namespace {

void Check(bool cond) {
  if (!cond) std::abort();
}

// Hands out the input, then nothing (a time-out); answers every write with the same input.
class MemoryStream : public HV::IStreamComm {
 public:
  MemoryStream(const uint8_t* data, size_t size) : data_(data, data + size) {}
  bool Open() override { return true; }
  void Close() override {}
  bool IsOpen() override { return true; }
  int Read(void* buffer, int count) override {
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, static_cast<uint8_t*>(buffer));
    pos_ += n;
    consumed += n;
    return static_cast<int>(n);
  }
  bool Write(const void*, int) override {
    pos_ = 0;
    return true;
  }
  void ClearRx() override {}
  void ClearTx() override {}
  size_t consumed = 0;

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t selector = size > 0 ? data[0] : 0;
  const uint8_t* line = size > 0 ? data + 1 : data;
  const size_t lineSize = size > 0 ? size - 1 : 0;

  // The reader on its own, for a frame of 0 to 63 bytes.
  {
    MemoryStream s(line, lineSize);
    const size_t frameLength = selector & 0x3F;
    std::vector<uint8_t> reply = {'x'};
    const bool none = HV::ReadMotorReply(s, frameLength, reply);
    Check(s.consumed <= frameLength + HV::kMaxNoiseBytesBeyondFrame + HV::kMaxReplyBytes + 1);
    if (none) {
      Check(reply.empty());
    } else {
      Check(!reply.empty() && reply.size() <= HV::kMaxReplyBytes);
      Check(reply.front() == '=' || reply.front() == '!');
      Check(reply.back() == '\r');
      Check(std::count(reply.begin(), reply.end(), '\r') == 1);
      Check(s.consumed - reply.size() <= frameLength + HV::kMaxNoiseBytesBeyondFrame);
    }
  }

  // The mount's decoders over the same answer.
  static HV::CMountHalvornAz* mount = [] {
    auto* m = new HV::CMountHalvornAz();
    for (int i = 0; i < 2; ++i) {
      m->protocol.stepsPerRadian[i] = 1452951 / HV::CProtocolHalvorn::kTwoPi;
      m->protocol.radiansPerStep[i] = HV::CProtocolHalvorn::kTwoPi / 1452951;
    }
    return m;
  }();
  mount->AdoptStream(std::make_unique<MemoryStream>(line, lineSize));
  const int axis = (selector >> 6) & 1;
  int r = 0;
  switch ((selector & 0x80) ? selector & 3 : 4) {
    case 0: {
      int64_t v = 0;
      r = mount->Inquire({axis, 'a', {}}, v);
      Check(r != 0 || (v >= 0 && v <= 0xFFFFFF));
      break;
    }
    case 1: r = mount->GetAxisProtocol()->ReadStatus(axis); break;
    case 2: {
      double angle = 0;
      r = mount->GetAxisPosition(axis, angle);
      break;
    }
    case 3: r = mount->ReadMotorBoardVersion(axis); break;
    default: r = mount->ReadCapabilities(axis, nullptr); break;
  }
  Check(r == 0 || r == 4 || r == 100 || r == 101);
  Check(r != 100 || axis == 0);
  return 0;
}
