#include "services/rtl_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(RtlUtil, ToUnicodeStringStopsAtTheFirstZeroByteAndReadsCodePage1252) {
  EXPECT_EQ(ToUnicodeString("Rodu\0junk"s), "Rodu");
  EXPECT_EQ(ToUnicodeString("Caf\xE9 \x80"), "Caf\u00E9 \u20AC");
  EXPECT_EQ(ToUnicodeString(""), "");
}

TEST(RtlUtil, ToStdStringReplacesWhatCodePage1252LacksAndEndsAtNul) {
  EXPECT_EQ(ToStdString("Caf\u00E9 \u20AC"), "Caf\xE9 \x80");
  EXPECT_EQ(ToStdString("\u65E5\u672C x"), "?? x");
  EXPECT_EQ(ToStdString("ab\0cd"s), "ab");
}

TEST(RtlUtil, ToByteVectorCopiesEveryByte) {
  EXPECT_TRUE(ToByteVector("").empty());
  EXPECT_EQ(ToByteVector("a\0b"s), (std::vector<uint8_t>{'a', 0, 'b'}));
}

}  // namespace
