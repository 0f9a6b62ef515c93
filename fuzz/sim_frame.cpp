// fuzz-links: tracker_sim
// Feeds arbitrary bytes to the simulator's device model as frames, raw difference blocks and
// library calls, with time moving between them. Every reply must be one well-formed reply:
// '=' or '!' first, CR last and nowhere else, only upper-case hex and ',' in between.
//
// Input: records of [kind][length][time step][length bytes]. kind % 4: 0 the bytes as a frame,
// 1 the bytes wrapped in ':' .. CR, 2 a raw block when one is pending (else as 1), 3 a library call.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace {

void Check(const tracker_sim::FrameOutcome& out) {
  for (const tracker_sim::Bytes& r : out.replies) {
    if (r.size() < 2 || (r.front() != '=' && r.front() != '!') || r.back() != '\r') __builtin_trap();
    for (size_t i = 1; i + 1 < r.size(); ++i) {
      const uint8_t c = r[i];
      const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ',';
      if (!ok) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracker_sim;
  ModelConfig cfg;
  if (size > 0 && (data[0] & 0x80)) cfg.profile = Profile::V3_9;
  if (size > 0 && (data[0] & 0x40)) cfg.constants.bufferSlots = 4;
  DeviceModel m(cfg);
  int64_t sim = 0, real = 0;
  size_t i = size > 0 ? 1 : 0;
  while (i + 3 <= size) {
    const uint8_t kind = data[i], len = data[i + 1], step = data[i + 2];
    i += 3;
    const size_t n = len < size - i ? len : size - i;
    const Bytes bytes(data + i, data + i + n);
    i += n;
    // Small steps mostly; the top bit makes a long jump (tasks end, streams drain, holds expire).
    const int64_t dt = (step & 0x80) ? static_cast<int64_t>(step & 0x7F) * 10000 : step;
    sim += dt;
    real += (kind & 0x10) ? 0 : dt;
    switch (kind % 4) {
      case 0:
        Check(m.HandleFrame(bytes, (kind & 0x20) ? Link::Pty : Link::Udp, sim, real));
        break;
      case 1:
      case 2: {
        if (kind % 4 == 2 && m.PendingRawBlockBytes() > 0) {
          Bytes block = bytes;
          block.resize(m.PendingRawBlockBytes(), 0);
          Check(m.HandleRawBlock(block, Link::Udp, sim, real));
          break;
        }
        Bytes frame(bytes.size() + 2, '\r');
        frame[0] = ':';
        std::copy(bytes.begin(), bytes.end(), frame.begin() + 1);
        Check(m.HandleFrame(frame, Link::Udp, sim, real));
        break;
      }
      default: {
        m.AdvanceTo(sim, real);
        const uint8_t a = n > 0 ? bytes[0] : 0, b = n > 1 ? bytes[1] : 0;
        switch (a % 10) {
          case 0: m.powerCycle(); break;
          case 1: m.setWifi((b & 1) != 0); break;
          case 2: m.holdBusy((b & 1) ? 128 : 32, b >> 1, a); break;
          case 3: m.setStuckAxis((b & 1) + 1, (b & 2) != 0); break;
          case 4: m.setFullBuffer((b & 1) != 0); break;
          case 5: (void)m.writeRegister(static_cast<uint16_t>(b * 3), a); break;
          case 6: m.setAxisPosition((b & 1) + 1, static_cast<double>(static_cast<int8_t>(a)) * 1e5); break;
          case 7: m.setProfile((b & 1) ? Profile::V3_9 : Profile::V3_10); break;
          case 8: (void)m.trail(); (void)m.task(); (void)m.axis(1); (void)m.axis(2); (void)m.wifi(); break;
          default: m.setDeviceName(std::string(bytes.begin(), bytes.end())); break;
        }
        break;
      }
    }
  }
  return 0;
}
