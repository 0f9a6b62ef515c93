// Byte and hex codec: slicing, hex text in both byte orders, raw little-endian bytes and the
// printable rendering used by the trace.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using HV::BytesFromCString;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(BytesTest, BytesToHexWritesTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(Str(HV::BytesToHex({0x00, 0xAB, 0x0F})), "00AB0F");
  EXPECT_EQ(Str(HV::BytesToHex({})), "");
}

TEST(BytesTest, HexToBytesCases) {
  struct Case {
    const char* text;
    bool ok;
    Bytes expected;  // the output when ok
  };
  const Case cases[] = {
      {"", true, {}},
      {"0A", true, {0x0A}},
      {"00AB0F", true, {0x00, 0xAB, 0x0F}},
      {"FF10", true, {0xFF, 0x10}},
      {"0a", false, {}},   // lower case is refused
      {"ff", false, {}},
      {"0A1", false, {}},  // odd length
      {"G0", false, {}},
      {"0 ", false, {}},
      {"0A:1", false, {}},
      {"@A", false, {}},   // characters next to the digit ranges
      {"A/", false, {}},
  };
  for (const Case& c : cases) {
    const Bytes sentinel = {0x55, 0x66};
    Bytes out = sentinel;
    EXPECT_EQ(HV::HexToBytes(B(c.text), out), c.ok) << "text \"" << c.text << "\"";
    EXPECT_EQ(out, c.ok ? c.expected : sentinel) << "text \"" << c.text << "\" (output only on success)";
  }
}

TEST(BytesTest, HexToBytesAcceptsEveryDigit) {
  Bytes out;
  ASSERT_TRUE(HV::HexToBytes(B("0123456789ABCDEF"), out));
  EXPECT_EQ(out, (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(BytesTest, EncodersWriteTheLowNBytes) {
  struct Case {
    std::string got;
    const char* expected;
  };
  const Case cases[] = {
      // A value whose three low bytes are AB, CD, EF (most significant first).
      {Str(HV::Int64ToHexLE(0xABCDEF, 3)), "EFCDAB"},
      {Str(HV::IntToHexBE(0xABCDEF, 3)), "ABCDEF"},
      {Str(HV::IntToHexLE(0xABCDEF, 3)), "EFCDAB"},
      {Str(HV::Int64ToHexBE(0xABCDEF, 3)), "ABCDEF"},
      {Str(HV::IntToHexBE(0x12345678, 4)), "12345678"},
      {Str(HV::IntToHexLE(0x12345678, 4)), "78563412"},
      {Str(HV::IntToHexBE(0x12345678, 1)), "78"},
      {Str(HV::IntToHexBE(0x12345678, 0)), ""},
      // Negative values come out as their two's-complement bytes.
      {Str(HV::IntToHexBE(-1, 2)), "FFFF"},
      {Str(HV::IntToHexLE(-2, 3)), "FEFFFF"},
      {Str(HV::Int64ToHexLE(-2, 3)), "FEFFFF"},
      {Str(HV::Int64ToHexBE(INT64_MIN, 8)), "8000000000000000"},
      {Str(HV::Int64ToHexLE(0x0102030405060708LL, 8)), "0807060504030201"},
      {Str(HV::IntToHexBE(INT32_MIN, 4)), "80000000"},
      // Counts outside the defined range are clamped.
      {Str(HV::IntToHexBE(0x12345678, 5)), "12345678"},
      {Str(HV::IntToHexLE(0x12345678, 100)), "78563412"},
      {Str(HV::IntToHexBE(0x12345678, -1)), ""},
      {Str(HV::Int64ToHexBE(-2, 9)), "FFFFFFFFFFFFFFFE"},
      {Str(HV::Int64ToHexLE(1, -3)), ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(BytesTest, HexToInt32Cases) {
  struct Case {
    const char* text;
    bool bigEndian;
    bool ok;
    int32_t expected;
  };
  const Case cases[] = {
      {"EFCDAB", false, true, 0xABCDEF},
      {"ABCDEF", true, true, 0xABCDEF},
      {"FFFF", true, true, 65535},  // no sign extension
      {"FFFF", false, true, 65535},
      {"FFFFFFFF", true, true, -1},
      {"00000080", false, true, INT32_MIN},
      {"", true, true, 0},
      {"", false, true, 0},
      {"0102030405", true, false, 0},  // more than 8 digits
      {"0102030405", false, false, 0},
      {"ff", true, false, 0},
      {"ABC", false, false, 0},
  };
  for (const Case& c : cases) {
    int32_t out = 12345;
    const bool ok = c.bigEndian ? HV::HexToIntBE(B(c.text), out) : HV::HexToIntLE(B(c.text), out);
    EXPECT_EQ(ok, c.ok) << c.text << (c.bigEndian ? " BE" : " LE");
    EXPECT_EQ(out, c.ok ? c.expected : 12345) << c.text << (c.bigEndian ? " BE" : " LE");
  }
}

TEST(BytesTest, HexToInt64Cases) {
  struct Case {
    const char* text;
    bool bigEndian;
    bool ok;
    int64_t expected;
  };
  const Case cases[] = {
      {"0102030405060708", true, true, 0x0102030405060708LL},
      {"0807060504030201", false, true, 0x0102030405060708LL},
      {"FFFFFFFFFF", true, true, 0xFFFFFFFFFFLL},
      {"0000000000000080", false, true, INT64_MIN},
      {"FFFFFFFFFFFFFFFF", true, true, -1},
      {"", false, true, 0},
      {"010203040506070809", true, false, 0},  // more than 16 digits
      {"010203040506070809", false, false, 0},
      {"0x12", true, false, 0},
  };
  for (const Case& c : cases) {
    int64_t out = 777;
    const bool ok = c.bigEndian ? HV::HexToInt64BE(B(c.text), out) : HV::HexToInt64LE(B(c.text), out);
    EXPECT_EQ(ok, c.ok) << c.text << (c.bigEndian ? " BE" : " LE");
    EXPECT_EQ(out, c.ok ? c.expected : 777) << c.text << (c.bigEndian ? " BE" : " LE");
  }
}

TEST(BytesTest, HexRoundTripKeepsTheLowBytes) {
  const int64_t values[] = {0, 1, -1, -2, 0x7F, 0x80, 0xABCDEF, -8388608, INT32_MAX, INT32_MIN,
                            INT64_MAX, INT64_MIN, 0x0123456789ABCDEFLL};
  for (int64_t v : values) {
    for (int n = 0; n <= 8; ++n) {
      const uint64_t mask = n == 8 ? ~0ULL : ((1ULL << (8 * n)) - 1);
      const int64_t low = static_cast<int64_t>(static_cast<uint64_t>(v) & mask);
      int64_t be = 0, le = 0;
      ASSERT_TRUE(HV::HexToInt64BE(HV::Int64ToHexBE(v, n), be));
      ASSERT_TRUE(HV::HexToInt64LE(HV::Int64ToHexLE(v, n), le));
      EXPECT_EQ(be, low) << "value " << v << " n " << n;
      EXPECT_EQ(le, low) << "value " << v << " n " << n;
      if (n <= 4) {
        const auto v32 = static_cast<int32_t>(static_cast<uint32_t>(v));
        int32_t be32 = 0, le32 = 0;
        ASSERT_TRUE(HV::HexToIntBE(HV::IntToHexBE(v32, n), be32));
        ASSERT_TRUE(HV::HexToIntLE(HV::IntToHexLE(v32, n), le32));
        EXPECT_EQ(be32, static_cast<int32_t>(static_cast<uint32_t>(low))) << "value " << v << " n " << n;
        EXPECT_EQ(le32, static_cast<int32_t>(static_cast<uint32_t>(low))) << "value " << v << " n " << n;
      }
    }
  }
}

TEST(BytesTest, RawLittleEndianBytes) {
  EXPECT_EQ(HV::IntToBytesLE(-2, 2), (Bytes{0xFE, 0xFF}));
  EXPECT_EQ(HV::IntToBytesLE(0x01020304, 3), (Bytes{0x04, 0x03, 0x02}));
  EXPECT_EQ(HV::IntToBytesLE(0x01020304, 0), Bytes{});
  EXPECT_EQ(HV::IntToBytesLE(0x01020304, 9), (Bytes{0x04, 0x03, 0x02, 0x01}));  // clamped to 4
  EXPECT_EQ(HV::Int32ToBytesLE(0x01020304), (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(HV::Int32ToBytesLE(-1), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(HV::Int64ToBytesLE(0x0102030405060708LL), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(HV::Int64ToBytesLE(INT64_MIN), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}));
}

TEST(BytesTest, BytesToIntHasNoSignExtension) {
  EXPECT_EQ(HV::BytesToIntBE({0xFF, 0xFF}), 65535);
  EXPECT_EQ(HV::BytesToIntLE({0xFE, 0xFF}), 65534);
  EXPECT_EQ(HV::BytesToIntBE({0x01, 0x02, 0x03}), 0x010203);
  EXPECT_EQ(HV::BytesToIntLE({0x01, 0x02, 0x03}), 0x030201);
  EXPECT_EQ(HV::BytesToIntLE({0xFF, 0xFF, 0xFF, 0xFF}), -1);
  EXPECT_EQ(HV::BytesToIntBE({}), 0);
  EXPECT_EQ(HV::BytesToIntLE({}), 0);
  // More than four bytes: the excess is shifted out of 32 bits.
  EXPECT_EQ(HV::BytesToIntBE({1, 2, 3, 4, 5}), 0x02030405);
  EXPECT_EQ(HV::BytesToIntLE({1, 2, 3, 4, 5}), 0x04030201);
  EXPECT_EQ(HV::BytesToIntLE(HV::Int32ToBytesLE(-123456)), -123456);
}

TEST(BytesTest, SubBytesAndSubBytesNStayInsideTheVector) {
  const Bytes v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char* what;
    Bytes got;
    Bytes expected;
  };
  const Case cases[] = {
      {"SubBytes 2..5", HV::SubBytes(v, 2, 5), {2, 3, 4}},
      {"SubBytes whole", HV::SubBytes(v, 0, 10), v},
      {"SubBytes empty range", HV::SubBytes(v, 5, 5), {}},
      {"SubBytes to < from", HV::SubBytes(v, 5, 3), {}},
      {"SubBytes past the end", HV::SubBytes(v, 8, 20), {8, 9}},
      {"SubBytes wholly outside", HV::SubBytes(v, 20, 30), {}},
      {"SubBytes huge to", HV::SubBytes(v, 9, UINT_MAX), {9}},
      {"SubBytesN 2+3", HV::SubBytesN(v, 2, 3), {2, 3, 4}},
      {"SubBytesN zero count", HV::SubBytesN(v, 4, 0), {}},
      {"SubBytesN past the end", HV::SubBytesN(v, 8, 5), {8, 9}},
      {"SubBytesN from at end", HV::SubBytesN(v, 10, 1), {}},
      {"SubBytesN count wraps", HV::SubBytesN(v, 1, UINT_MAX), {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"SubBytesN of empty", HV::SubBytesN({}, 0, 3), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(BytesTest, BuildingAndAppending) {
  EXPECT_EQ(Str(BytesFromCString(":e1\r")), ":e1\r");
  EXPECT_EQ(BytesFromCString(""), Bytes{});
  const char raw[] = {'a', 0, 'b'};
  EXPECT_EQ(HV::BytesFromBuffer(raw, 3), (Bytes{'a', 0, 'b'}));  // NUL bytes are data here
  EXPECT_EQ(HV::BytesFromBuffer(raw, 0), Bytes{});

  Bytes dst = {1};
  Bytes& r1 = HV::AppendBytes(dst, Bytes{2, 3});
  EXPECT_EQ(&r1, &dst);
  Bytes& r2 = HV::AppendBytes(dst, "AB");
  EXPECT_EQ(&r2, &dst);
  Bytes& r3 = HV::AppendBytes(dst, raw, 3);
  EXPECT_EQ(&r3, &dst);
  EXPECT_EQ(dst, (Bytes{1, 2, 3, 'A', 'B', 'a', 0, 'b'}));
  Bytes self = {7, 8};
  HV::AppendBytes(self, self);
  EXPECT_EQ(self, (Bytes{7, 8, 7, 8}));
}

TEST(BytesTest, BytesToPrintableEscapes) {
  struct Case {
    Bytes in;
    const char* expected;
  };
  const Case cases[] = {
      {BytesFromCString(":e1\r"), ":e1\\r"},
      {{0x80}, "\\x80"},
      {{0x1B}, "\\x1B"},
      {{'"'}, "\\\""},
      {{'\''}, "\\'"},
      {{'\\'}, "\\\\"},
      {{7, 8, 9, 10, 11, 12, 13}, "\\a\\b\\t\\n\\v\\f\\r"},
      {{0, 6, 14, 31, 127, 255}, "\\x00\\x06\\x0E\\x1F\\x7F\\xFF"},
      {{' ', '~', 'A', '0'}, " ~A0"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(HV::BytesToPrintable(c.in, false)), c.expected);
    const Bytes terminated = HV::BytesToPrintable(c.in, true);
    ASSERT_FALSE(terminated.empty());
    EXPECT_EQ(terminated.back(), 0);
    EXPECT_EQ(Str(Bytes(terminated.begin(), terminated.end() - 1)), c.expected);
  }
}

TEST(BytesTest, BytesToPrintableCStrFitsThe256ByteBuffer) {
  // 64 zero bytes render as 4 x 64 + 1 = 257 bytes with the terminator: too long.
  EXPECT_EQ(HV::BytesToPrintableCStr(Bytes(64, 0)), nullptr);
  const char* s63 = HV::BytesToPrintableCStr(Bytes(63, 0));
  ASSERT_NE(s63, nullptr);
  EXPECT_EQ(std::string(s63).size(), 252u);
  EXPECT_EQ(std::string(s63, 4), "\\x00");
  // More than 256 input bytes: null at once, even though each would print as itself.
  EXPECT_EQ(HV::BytesToPrintableCStr(Bytes(300, 'A')), nullptr);
  EXPECT_EQ(HV::BytesToPrintableCStr(Bytes(256, 'A')), nullptr);  // 257 with the terminator
  const char* s255 = HV::BytesToPrintableCStr(Bytes(255, 'A'));
  ASSERT_NE(s255, nullptr);
  EXPECT_EQ(std::string(s255), std::string(255, 'A'));
  const char* empty = HV::BytesToPrintableCStr({});
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
}

TEST(BytesTest, BytesToPrintableCStrBufferIsPerThread) {
  const char* mine = HV::BytesToPrintableCStr(BytesFromCString("main"));
  const char* theirs = nullptr;
  std::string theirText;
  std::thread t([&] {
    theirs = HV::BytesToPrintableCStr(BytesFromCString("worker\n"));
    theirText = theirs;
  });
  t.join();
  EXPECT_NE(mine, theirs);
  EXPECT_STREQ(mine, "main");  // untouched by the other thread's call
  EXPECT_EQ(theirText, "worker\\n");
  // The next call on the same thread reuses the buffer.
  EXPECT_EQ(HV::BytesToPrintableCStr(BytesFromCString("x")), mine);
}

}  // namespace
