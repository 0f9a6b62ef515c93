// Drives a DeviceModel directly with frames as text and explicit times, as the simulator's I/O
// side would. Sim time and real time move together unless a test moves one alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace tracker_sim::testing {

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string ToText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ModelDriver {
 public:
  explicit ModelDriver(ModelConfig cfg = {}) : model(std::move(cfg)) {}

  // All replies of one frame, each as text; the note of the last frame is kept.
  std::vector<std::string> All(const std::string& frame, Link link = Link::Udp) {
    FrameOutcome out = model.HandleFrame(ToBytes(frame), link, sim, real);
    note = out.note;
    std::vector<std::string> r;
    for (const Bytes& b : out.replies) r.push_back(ToText(b));
    return r;
  }
  // The single reply of a frame, or "" when none.
  std::string Send(const std::string& frame, Link link = Link::Udp) {
    auto r = All(frame, link);
    return r.empty() ? std::string() : r.front();
  }
  std::vector<std::string> Block(const Bytes& block) {
    FrameOutcome out = model.HandleRawBlock(block, Link::Udp, sim, real);
    note = out.note;
    std::vector<std::string> r;
    for (const Bytes& b : out.replies) r.push_back(ToText(b));
    return r;
  }

  void Advance(int64_t ms) {
    sim += ms;
    real += ms;
    model.AdvanceTo(sim, real);
  }
  void AdvanceReal(int64_t ms) {
    real += ms;
    model.AdvanceTo(sim, real);
  }

  // Register helpers as the host does them: 'C' then 'n' / 'N', each its own frame.
  static std::string Select(int addr) {
    static const char* hx = "0123456789ABCDEF";
    std::string s = ":C1";
    s += hx[(addr >> 4) & 0xF];
    s += hx[addr & 0xF];
    s += hx[(addr >> 12) & 0xF];
    s += hx[(addr >> 8) & 0xF];
    return s + "\r";
  }
  static std::string WriteFrame(int v) {
    static const char* hx = "0123456789ABCDEF";
    return std::string(":N1") + hx[(v >> 4) & 0xF] + hx[v & 0xF] + "\r";
  }
  // Reads one register; -1 when the reply is not '=' + 2 hex digits + CR.
  int Read(int addr) {
    if (Send(Select(addr)) != "=\r") return -1;
    const std::string r = Send(":n1\r");
    if (r.size() != 4 || r[0] != '=' || r[3] != '\r') return -1;
    return std::stoi(r.substr(1, 2), nullptr, 16);
  }
  int64_t ReadInt(int addr, int width) {
    int64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const int b = Read(addr + i);
      if (b < 0) return -1;
      v |= static_cast<int64_t>(b) << (8 * i);
    }
    return v;
  }
  // Writes one register: the 'N' reply.
  std::string Write(int addr, int v) {
    EXPECT_EQ(Send(Select(addr)), "=\r");
    return Send(WriteFrame(v));
  }
  bool WriteInt(int addr, int64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      if (Write(addr + i, static_cast<int>((v >> (8 * i)) & 0xFF)) != "=\r") return false;
    }
    return true;
  }

  DeviceModel model;
  int64_t sim = 0;
  int64_t real = 0;
  std::string note;
};

}  // namespace tracker_sim::testing
