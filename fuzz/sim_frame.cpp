// fuzz-links: tracker_sim
// Feeds arbitrary bytes to the simulator's frame parsers and device model: as frames, raw
// difference blocks, a serial byte stream cut by the pseudo-terminal framer, and library calls,
// with time moving between them. Every reply must be one well-formed reply: '=' or '!' first, CR
// last and nowhere else, only upper-case hex and ',' in between; the fault layer's frame
// description and reply garbling run over every frame and reply.
//
// Input: a config byte, then records of [kind][length][time step][length bytes]. kind & 0x40: the
// bytes are a chunk of the serial byte stream. Otherwise kind % 4: 0 the bytes as a frame, 1 the
// bytes wrapped in ':' .. CR, 2 a raw block when one is pending (else as 1), 3 a library call.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/faults.h"
#include "sim/link_pty.h"

namespace {

using tracker_sim::Bytes;

void Check(const tracker_sim::FrameOutcome& out, uint8_t garble) {
  for (const Bytes& r : out.replies) {
    if (r.size() < 2 || (r.front() != '=' && r.front() != '!') || r.back() != '\r') __builtin_trap();
    for (size_t i = 1; i + 1 < r.size(); ++i) {
      const uint8_t c = r[i];
      const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ',';
      if (!ok) __builtin_trap();
    }
    // Garbling never yields an empty datagram.
    tracker_sim::FaultDecision d;
    d.randomGarble = garble / 256.0;
    if (tracker_sim::ApplyGarble(d, r, nullptr).empty()) __builtin_trap();
  }
}

// Describes the frame as the fault rules see it (it must cope with anything).
void Describe(const Bytes& frame, int selected) {
  const tracker_sim::FrameInfo f =
      tracker_sim::DescribeFrame(frame, tracker_sim::Link::Pty, false, selected);
  if (f.xSub && f.letter != 'X') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracker_sim;
  ModelConfig cfg;
  if (size > 0 && (data[0] & 0x80)) cfg.profile = Profile::V3_9;
  if (size > 0 && (data[0] & 0x40)) cfg.constants.bufferSlots = 4;
  DeviceModel m(cfg);
  PtyFramer framer;
  std::vector<PtyFramer::Item> items;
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
    if (kind & 0x40) {
      // The serial byte stream, as the simulator's I/O thread cuts it.
      m.AdvanceTo(sim, real);
      for (uint8_t b : bytes) {
        items.clear();
        const size_t expected = framer.RawExpected();
        if (expected > 0 && m.PendingRawBlockBytes() != expected) framer.CancelRaw(&items);
        framer.Feed(b, &items);
        for (const auto& it : items) {
          if (it.kind == PtyFramer::Kind::RawBlock) {
            if (it.bytes.size() != expected) __builtin_trap();
            Check(m.HandleRawBlock(it.bytes, Link::Pty, sim, real), b);
          } else if (it.kind == PtyFramer::Kind::Frame) {
            if (it.bytes.size() > PtyFramer::kMaxFrame + 1 || it.bytes.front() != ':' || it.bytes.back() != '\r')
              __builtin_trap();
            Describe(it.bytes, m.SelectedRegister());
            const FrameOutcome out = m.HandleFrame(it.bytes, Link::Pty, sim, real);
            Check(out, b);
            const bool accepted = !out.replies.empty() && out.replies.front().front() == '=';
            if (accepted && m.PendingRawBlockBytes() > 0 && it.bytes.size() > 4 && it.bytes[1] == 'X' &&
                it.bytes[3] == '0' && it.bytes[4] == '8')
              framer.ExpectRaw(m.PendingRawBlockBytes());
          }
        }
      }
      items.clear();
      framer.FlushDropped(&items);
      continue;
    }
    switch (kind % 4) {
      case 0:
        Describe(bytes, m.SelectedRegister());
        Check(m.HandleFrame(bytes, (kind & 0x20) ? Link::Pty : Link::Udp, sim, real), step);
        break;
      case 1:
      case 2: {
        if (kind % 4 == 2 && m.PendingRawBlockBytes() > 0) {
          Bytes block = bytes;
          block.resize(m.PendingRawBlockBytes(), 0);
          Check(m.HandleRawBlock(block, Link::Udp, sim, real), step);
          break;
        }
        Bytes frame(bytes.size() + 2, '\r');
        frame[0] = ':';
        std::copy(bytes.begin(), bytes.end(), frame.begin() + 1);
        Describe(frame, m.SelectedRegister());
        Check(m.HandleFrame(frame, Link::Udp, sim, real), step);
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
