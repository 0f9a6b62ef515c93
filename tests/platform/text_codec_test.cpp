#include <gtest/gtest.h>

#include <string>

#include "platform/std/cp1252.h"
#include "platform/std/utf8.h"

namespace {

struct Pair {
  const char* cp1252;
  const char* utf8;
};

TEST(Cp1252, ConvertsTheTableBothWays) {
  const Pair cases[] = {
      {"Rodu 2z", "Rodu 2z"},
      {"\x80", "\u20AC"},          // euro sign
      {"\x8A\x9A", "\u0160\u0161"},  // S and s with caron
      {"\x9F", "\u0178"},          // last byte of the high block
      {"\x93x\x94", "\u201Cx\u201D"},
      {"\xA0\xE9\xFF", "\u00A0\u00E9\u00FF"},  // Latin-1 range is unchanged
      {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},  // unassigned bytes
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(plat::Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    EXPECT_EQ(plat::Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
}

TEST(Cp1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = plat::Cp1252ToUtf8(all);
  EXPECT_EQ(plat::SanitizeUtf8(utf8), utf8);  // always well-formed
  EXPECT_EQ(plat::Utf8ToCp1252(utf8), all);
}

TEST(Cp1252, CharactersOutsideTheCodePageAndBrokenUtf8BecomeTheReplacement) {
  const Pair cases[] = {
      {"a?b", "a\u4E2Db"},       // CJK
      {"?", "\U0001F600"},       // beyond the basic plane: one replacement, not two
      {"?", "\u0080"},           // C1 control that the code page has no byte for
      {"x?", "x\xC3"},           // truncated sequence at the end
      {"?A", "\xC0\x41"},        // overlong lead byte
      {"???", "\xED\xA0\x80"},   // encoded surrogate
  };
  for (const Pair& c : cases) EXPECT_EQ(plat::Utf8ToCp1252(c.utf8), c.cp1252) << c.cp1252;
  EXPECT_EQ(plat::Utf8ToCp1252("\u4E2D", '#'), "#");
}

TEST(Utf8, SanitizeReplacesEachMalformedByte) {
  EXPECT_EQ(plat::SanitizeUtf8("ok \u00E9\U0001F600"), "ok \u00E9\U0001F600");
  EXPECT_EQ(plat::SanitizeUtf8("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_EQ(plat::SanitizeUtf8("\xE2\x82"), "\uFFFD\uFFFD");  // truncated at the end
  EXPECT_EQ(plat::SanitizeUtf8("\xF4\x90\x80\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD");  // > U+10FFFF
  std::string out;
  plat::AppendUtf8(out, 0xD800);
  EXPECT_EQ(out, "\uFFFD");
}

}  // namespace
