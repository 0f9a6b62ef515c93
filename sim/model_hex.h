// Hex text helpers of the device model: the device's own view of the wire encodings (upper-case
// digits only, little-endian 24-bit values, MSB-first 'X' fields). Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tracker_sim::hex {

// Value of one upper-case hex digit; lower case and anything else give nothing.
inline std::optional<int> Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

inline bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!Digit(c)) return false;
  }
  return true;
}

// Most significant digit first; up to 16 digits.
inline std::optional<uint64_t> ParseMsb(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    auto d = Digit(c);
    if (!d) return std::nullopt;
    v = (v << 4) | static_cast<uint64_t>(*d);
  }
  return v;
}

// Byte pairs, least significant byte first ("AC0D00" = 3500); an even number of digits, at most 8.
inline std::optional<uint32_t> ParseLe(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0 || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto hi = Digit(text[i]);
    auto lo = Digit(text[i + 1]);
    if (!hi || !lo) return std::nullopt;
    v |= static_cast<uint32_t>(*hi * 16 + *lo) << (4 * i);
  }
  return v;
}

inline char Upper(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// `digits` digits, most significant first.
inline std::string Msb(uint64_t v, int digits) {
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = Upper(static_cast<unsigned>(v & 0xF));
    v >>= 4;
  }
  return out;
}

// `bytes` bytes, least significant byte first, two digits each.
inline std::string Le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    unsigned b = (v >> (8 * i)) & 0xFF;
    out += Upper(b >> 4);
    out += Upper(b);
  }
  return out;
}

}  // namespace tracker_sim::hex
