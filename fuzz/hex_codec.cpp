// fuzz-links: hv_core
// Feeds arbitrary bytes to the hex decoders and the printable renderings and checks that what
// they answer is consistent with the encoders.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bytes.h"

namespace {

void Check(bool cond) {
  if (!cond) std::abort();
}

bool IsUpperHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> text(data, data + size);

  bool allDigits = size % 2 == 0;
  for (uint8_t c : text) allDigits = allDigits && IsUpperHexDigit(c);

  const std::vector<uint8_t> sentinel = {0x5A};
  std::vector<uint8_t> bytes = sentinel;
  const bool ok = HV::HexToBytes(text, bytes);
  Check(ok == allDigits);
  if (ok) {
    Check(bytes.size() == size / 2);
    Check(HV::BytesToHex(bytes) == text);  // round trip
  } else {
    Check(bytes == sentinel);  // output only on success
  }

  // Integer decoders: succeed exactly for valid text of at most 8 / 16 digits, and agree with
  // the encoders on the way back.
  int32_t be32 = 7, le32 = 7;
  const bool okBe32 = HV::HexToIntBE(text, be32);
  const bool okLe32 = HV::HexToIntLE(text, le32);
  Check(okBe32 == (ok && size <= 8) && okLe32 == okBe32);
  if (okBe32) {
    const int n = static_cast<int>(size / 2);
    Check(HV::IntToHexBE(be32, n) == text);
    Check(HV::IntToHexLE(le32, n) == text);
    Check(HV::BytesToIntBE(bytes) == be32);
    Check(HV::BytesToIntLE(bytes) == le32);
  } else {
    Check(be32 == 7 && le32 == 7);
  }
  int64_t be64 = 7, le64 = 7;
  const bool okBe64 = HV::HexToInt64BE(text, be64);
  const bool okLe64 = HV::HexToInt64LE(text, le64);
  Check(okBe64 == (ok && size <= 16) && okLe64 == okBe64);
  if (okBe64) {
    const int n = static_cast<int>(size / 2);
    Check(HV::Int64ToHexBE(be64, n) == text);
    Check(HV::Int64ToHexLE(le64, n) == text);
  } else {
    Check(be64 == 7 && le64 == 7);
  }

  // Printable rendering: only printable ASCII, one terminator at the end when asked for.
  const std::vector<uint8_t> printable = HV::BytesToPrintable(text, true);
  Check(!printable.empty() && printable.back() == 0);
  Check(printable.size() >= size + 1 && printable.size() <= 4 * size + 1);
  for (size_t i = 0; i + 1 < printable.size(); ++i) Check(printable[i] >= 32 && printable[i] <= 126);
  const char* cstr = HV::BytesToPrintableCStr(text);
  if (size > 256 || printable.size() > 256) {
    Check(cstr == nullptr);
  } else {
    Check(cstr != nullptr && std::memcmp(cstr, printable.data(), printable.size()) == 0);
  }

  // Slicing stays inside the vector whatever the range.
  if (size >= 2) {
    const unsigned from = data[0];
    const unsigned count = data[1];
    const std::vector<uint8_t> sub = HV::SubBytesN(text, from, count);
    Check(sub.size() <= count && sub.size() <= size);
    if (!sub.empty()) Check(std::memcmp(sub.data(), data + from, sub.size()) == 0);
    Check(HV::SubBytes(text, from, from + count) == sub);
  }
  return 0;
}
