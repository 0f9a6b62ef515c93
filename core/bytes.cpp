#include "core/bytes.h"

#include <algorithm>
#include <cstring>

namespace HV {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of one upper-case hex digit, or -1.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Clamp(int n, int hi) { return n < 0 ? 0 : (n > hi ? hi : n); }

// The low n bytes of an unsigned value as hex text; all shifting is done unsigned.
std::vector<uint8_t> ToHex(uint64_t value, int n, bool bigEndian) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    const int byteIndex = bigEndian ? n - 1 - i : i;
    const uint8_t b = static_cast<uint8_t>(value >> (8 * byteIndex));
    out.push_back(static_cast<uint8_t>(kHexDigits[b >> 4]));
    out.push_back(static_cast<uint8_t>(kHexDigits[b & 0x0F]));
  }
  return out;
}

// Hex text to an unsigned value of at most maxDigits digits; out written only on success.
bool HexToUnsigned(const std::vector<uint8_t>& text, size_t maxDigits, bool bigEndian, uint64_t& out) {
  if (text.size() > maxDigits) return false;
  std::vector<uint8_t> bytes;
  if (!HexToBytes(text, bytes)) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bigEndian)
      v = (v << 8) | bytes[i];
    else
      v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  }
  out = v;
  return true;
}

}  // namespace

std::vector<uint8_t> BytesFromCString(const char* s) {
  if (s == nullptr) return {};
  return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + std::strlen(s));
}

std::vector<uint8_t> BytesFromBuffer(const void* data, int len) {
  if (data == nullptr || len <= 0) return {};
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + len);
}

std::vector<uint8_t> SubBytes(const std::vector<uint8_t>& bytes, unsigned from, unsigned to) {
  // Clamped so that a range outside the vector never reads past its end.
  const size_t size = bytes.size();
  const size_t b = std::min<size_t>(from, size);
  const size_t e = std::min<size_t>(to, size);
  if (e <= b) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(b), bytes.begin() + static_cast<std::ptrdiff_t>(e));
}

std::vector<uint8_t> SubBytesN(const std::vector<uint8_t>& bytes, unsigned from, unsigned count) {
  const size_t size = bytes.size();
  const size_t b = std::min<size_t>(from, size);
  // Computed in size_t so that from + count cannot wrap around.
  const size_t e = std::min<size_t>(static_cast<size_t>(from) + count, size);
  if (e <= b) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(b), bytes.begin() + static_cast<std::ptrdiff_t>(e));
}

std::vector<uint8_t>& AppendBytes(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
  if (&dst == &src) {
    const std::vector<uint8_t> copy(src);
    dst.insert(dst.end(), copy.begin(), copy.end());
  } else {
    dst.insert(dst.end(), src.begin(), src.end());
  }
  return dst;
}

std::vector<uint8_t>& AppendBytes(std::vector<uint8_t>& dst, const char* s) {
  if (s != nullptr) {
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    dst.insert(dst.end(), p, p + std::strlen(s));
  }
  return dst;
}

std::vector<uint8_t>& AppendBytes(std::vector<uint8_t>& dst, const void* data, int len) {
  if (data != nullptr && len > 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    dst.insert(dst.end(), p, p + len);
  }
  return dst;
}

std::vector<uint8_t> BytesToHex(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(static_cast<uint8_t>(kHexDigits[b >> 4]));
    out.push_back(static_cast<uint8_t>(kHexDigits[b & 0x0F]));
  }
  return out;
}

bool HexToBytes(const std::vector<uint8_t>& text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  out = std::move(bytes);
  return true;
}

std::vector<uint8_t> IntToHexBE(int32_t value, int n) {
  return ToHex(static_cast<uint32_t>(value), Clamp(n, 4), true);
}

std::vector<uint8_t> IntToHexLE(int32_t value, int n) {
  return ToHex(static_cast<uint32_t>(value), Clamp(n, 4), false);
}

std::vector<uint8_t> Int64ToHexBE(int64_t value, int n) {
  return ToHex(static_cast<uint64_t>(value), Clamp(n, 8), true);
}

std::vector<uint8_t> Int64ToHexLE(int64_t value, int n) {
  return ToHex(static_cast<uint64_t>(value), Clamp(n, 8), false);
}

bool HexToIntBE(const std::vector<uint8_t>& text, int32_t& out) {
  uint64_t v = 0;
  if (!HexToUnsigned(text, 8, true, v)) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool HexToIntLE(const std::vector<uint8_t>& text, int32_t& out) {
  uint64_t v = 0;
  if (!HexToUnsigned(text, 8, false, v)) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool HexToInt64BE(const std::vector<uint8_t>& text, int64_t& out) {
  uint64_t v = 0;
  if (!HexToUnsigned(text, 16, true, v)) return false;
  out = static_cast<int64_t>(v);
  return true;
}

bool HexToInt64LE(const std::vector<uint8_t>& text, int64_t& out) {
  uint64_t v = 0;
  if (!HexToUnsigned(text, 16, false, v)) return false;
  out = static_cast<int64_t>(v);
  return true;
}

std::vector<uint8_t> IntToBytesLE(int32_t value, int n) {
  const int count = Clamp(n, 4);
  const uint32_t u = static_cast<uint32_t>(value);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
  return out;
}

std::vector<uint8_t> Int32ToBytesLE(int32_t value) { return IntToBytesLE(value, 4); }

std::vector<uint8_t> Int64ToBytesLE(int64_t value) {
  const uint64_t u = static_cast<uint64_t>(value);
  std::vector<uint8_t> out;
  out.reserve(8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
  return out;
}

int32_t BytesToIntBE(const std::vector<uint8_t>& bytes) {
  uint32_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return static_cast<int32_t>(v);
}

int32_t BytesToIntLE(const std::vector<uint8_t>& bytes) {
  uint32_t v = 0;
  // Bytes beyond the fourth would shift out of 32 bits; stop there instead of shifting by >= 32.
  const size_t n = std::min<size_t>(bytes.size(), 4);
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

std::vector<uint8_t> BytesToPrintable(const std::vector<uint8_t>& bytes, bool terminate) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() + (terminate ? 1 : 0));
  auto escape = [&out](char c) {
    out.push_back('\\');
    out.push_back(static_cast<uint8_t>(c));
  };
  for (uint8_t b : bytes) {
    switch (b) {
      case '"': escape('"'); break;
      case '\'': escape('\''); break;
      case '\\': escape('\\'); break;
      case 7: escape('a'); break;
      case 8: escape('b'); break;
      case 9: escape('t'); break;
      case 10: escape('n'); break;
      case 11: escape('v'); break;
      case 12: escape('f'); break;
      case 13: escape('r'); break;
      default:
        if (b >= 32 && b <= 126) {
          out.push_back(b);
        } else {
          out.push_back('\\');
          out.push_back('x');
          AppendBytes(out, IntToHexBE(b, 1));
        }
        break;
    }
  }
  if (terminate) out.push_back(0);
  return out;
}

const char* BytesToPrintableCStr(const std::vector<uint8_t>& bytes) {
  constexpr size_t kBufferSize = 256;
  thread_local char buffer[kBufferSize];
  if (bytes.size() > kBufferSize) return nullptr;
  const std::vector<uint8_t> text = BytesToPrintable(bytes, true);
  if (text.size() > kBufferSize) return nullptr;
  std::memcpy(buffer, text.data(), text.size());
  return buffer;
}

}  // namespace HV
