// Byte-vector and hexadecimal codec: building and slicing byte vectors, integers to and from raw
// bytes and upper-case hex text in either byte order, and printable renderings for the trace.
// Pure functions; any thread may call them (BytesToPrintableCStr uses a per-thread buffer).
#pragma once

#include <cstdint>
#include <vector>

namespace HV {

// The characters up to the terminating NUL, without it (null gives an empty vector).
std::vector<uint8_t> BytesFromCString(const char* s);
// A copy of len bytes (len <= 0 or null data gives an empty vector).
std::vector<uint8_t> BytesFromBuffer(const void* data, int len);

// Elements [from, to), clamped to the vector: the part of the range that exists, empty when none.
std::vector<uint8_t> SubBytes(const std::vector<uint8_t>& bytes, unsigned from, unsigned to);
// count elements starting at from, clamped to the vector like SubBytes.
std::vector<uint8_t> SubBytesN(const std::vector<uint8_t>& bytes, unsigned from, unsigned count);

// Append to dst and return dst.
std::vector<uint8_t>& AppendBytes(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src);
std::vector<uint8_t>& AppendBytes(std::vector<uint8_t>& dst, const char* s);
std::vector<uint8_t>& AppendBytes(std::vector<uint8_t>& dst, const void* data, int len);

// Two upper-case hex digits per byte, in order.
std::vector<uint8_t> BytesToHex(const std::vector<uint8_t>& bytes);
// Upper-case hex text to bytes; false on odd length or any character outside 0-9, A-F.
// out is replaced only on success.
bool HexToBytes(const std::vector<uint8_t>& text, std::vector<uint8_t>& out);

// The low n bytes of value as 2n hex digits (n clamped to 0..4, or 0..8 for the 64-bit forms).
std::vector<uint8_t> IntToHexBE(int32_t value, int n);
std::vector<uint8_t> IntToHexLE(int32_t value, int n);
std::vector<uint8_t> Int64ToHexBE(int64_t value, int n);
std::vector<uint8_t> Int64ToHexLE(int64_t value, int n);

// Hex text to an integer; empty text gives 0. False (out untouched) when the text is not valid
// hex or holds more than 8 (32-bit) or 16 (64-bit) digits.
bool HexToIntBE(const std::vector<uint8_t>& text, int32_t& out);
bool HexToIntLE(const std::vector<uint8_t>& text, int32_t& out);
bool HexToInt64BE(const std::vector<uint8_t>& text, int64_t& out);
bool HexToInt64LE(const std::vector<uint8_t>& text, int64_t& out);

// Raw little-endian bytes: the low n bytes (n clamped to 0..4), 4 bytes, 8 bytes.
std::vector<uint8_t> IntToBytesLE(int32_t value, int n);
std::vector<uint8_t> Int32ToBytesLE(int32_t value);
std::vector<uint8_t> Int64ToBytesLE(int64_t value);

// Raw bytes combined without sign extension (FF FF gives 65535); bytes beyond the fourth are
// shifted out.
int32_t BytesToIntBE(const std::vector<uint8_t>& bytes);
int32_t BytesToIntLE(const std::vector<uint8_t>& bytes);

// C-escaped printable text (\r, \n, \", \xNN ...); with terminate, one NUL is appended.
std::vector<uint8_t> BytesToPrintable(const std::vector<uint8_t>& bytes, bool terminate);
// The printable text in the calling thread's 256-byte buffer (valid until the next call on this
// thread), or null when the input holds more than 256 bytes or the text with its NUL does not fit.
const char* BytesToPrintableCStr(const std::vector<uint8_t>& bytes);

}  // namespace HV
