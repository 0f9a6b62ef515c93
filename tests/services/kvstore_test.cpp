#include "services/kvstore.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/std/debug_output.h"
#include "platform/std/exception.h"
#include "services/settings_folder.h"

namespace {

using KVStoreTest = SettingsFolderTest;

TEST(KVStoreFormat, DoublesUseTheGeneralFormWith15SignificantDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {200.0, "200"},
      {-3.25, "-3.25"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 keeps 15 digits
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {M_PI, "3.14159265358979"},
      {0.00001, "0.00001"},     // the smallest magnitude still written in fixed form
      {0.000125, "0.000125"},
      {0.0000123, "0.0000123"},
      {0.0000099, "9.9E-6"},
      {1e-6, "1E-6"},
      {123456789012345.0, "123456789012345"},  // 15 digits before the point: fixed
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},  // rounds up to 16 digits: scientific
      {-2.5e20, "-2.5E20"},
      {0.99999999999999999, "1"},
      {DBL_MAX, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(CKVStore::FormatDouble(c.value), c.text) << c.text;
}

TEST_F(KVStoreTest, WritesTheExactTextOfTheSetters) {
  struct Case {
    const char* name;
    std::function<void(CKVStore&)> act;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"order", [](CKVStore& s) { s.SetInt("cxn.commtype", 0); s.SetInt("cxn.timeoutms", 200); s.SetInt("cxn.commtype", 1); },
       R"({"cxn.timeoutms":200,"cxn.commtype":1})"},
      {"escapes", [](CKVStore& s) { s.SetString("s", "a\"b\\c/d\n\t\x01\x7F" "\u00E9\u20AC\U0001F600"); },
       R"({"s":"a\"b\\c/d\u000A\u0009\u0001)" "\x7F" R"(\u00E9\u20AC\uD83D\uDE00"})"},
      {"numbers", [](CKVStore& s) {
         s.SetInt("i", -42); s.SetDouble("d", 2.5); s.SetDouble("w", 30.0); s.SetDouble("e", 1e-6);
         s.SetBool("t", true); s.SetBool("f", false); s.SetString("n", "");
       }, R"({"i":-42,"d":2.5,"w":30,"e":1E-6,"t":1,"f":0,"n":""})"},
      {"profiles", [](CKVStore& s) {
         KVItemRef a = s.FindOrAddItem("p.aph", "name", "Milky Way");
         s.SetItemString(a, "name", "Milky Way");
         s.SetItemDouble(a, "exposure", 30.0);
         s.SetItemBool(a, "dithering", true);
         KVItemRef b = s.FindOrAddItem("p.aph", "name", "M\u00F6we");
         s.SetItemString(b, "name", "M\u00F6we");
         s.SetItemInt(b, "count", 120);
         s.SetInt("night_mode", 1);
         s.SetItemDouble(s.FindOrAddItem("p.aph", "name", "Milky Way"), "exposure", 25.5);  // moves last
       }, R"({"p.aph":[{"name":"Milky Way","dithering":1,"exposure":25.5},{"name":"M\u00F6we","count":120}],"night_mode":1})"},
      {"empty key is never added", [](CKVStore& s) { s.SetInt("", 5); }, "{}"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(SettingsPath());
    CKVStore store(false);
    c.act(store);
    store.Save();
    EXPECT_EQ(ReadFile(), Bom(c.json)) << c.name;
  }
}

TEST_F(KVStoreTest, WithNoFileGettersGiveDefaultsAndTheFirstSetterCreatesTheFile) {
  {
    CKVStore store(true);
    EXPECT_EQ(store.GetInt("cxn.timeoutms", 200), 200);
    EXPECT_EQ(store.GetString("cxn.ip", "x"), "x");
    EXPECT_EQ(store.GetDouble("loc.temp_cel", 10), 10);
    EXPECT_TRUE(store.GetBool("loc.use_sensor", true));
  }
  EXPECT_FALSE(Exists("Settings.txt"));  // reading never writes
  CKVStore(true).SetString("cxn.ip", "127.0.0.1");
  EXPECT_EQ(ReadFile(), Bom(R"({"cxn.ip":"127.0.0.1"})"));
  EXPECT_FALSE(Exists("Settings.txt.tmp"));
  EXPECT_EQ(CKVStore(true).GetString("cxn.ip", ""), "127.0.0.1");
}

TEST_F(KVStoreTest, GettersFollowTheJsonTypeOfTheValue) {
  WriteFile(R"({"str":"300","int":200,"big":2147483648,"min":-2147483648,"low":-2147483649,)"
            R"("frac":1.5,"exp":1E3,"whole":3.0,"two":2,"zero":0,"t":true,"nul":null,"arr":[1],"obj":{"a":1},)"
            R"("dec":1.50,"neg":-0.25,"u":18446744073709551615})");
  CKVStore s(true);
  struct IntCase {
    const char* key;
    int expected;
  };
  const IntCase ints[] = {{"str", -1},  {"int", 200},  {"big", -1},    {"min", INT32_MIN}, {"low", -1},
                          {"frac", -1}, {"exp", 1000}, {"whole", 3},   {"t", -1},          {"nul", -1},
                          {"arr", -1},  {"obj", -1},   {"missing", -1}, {"u", -1}};
  for (const IntCase& c : ints) EXPECT_EQ(s.GetInt(c.key, -1), c.expected) << c.key;

  struct StringCase {
    const char* key;
    const char* expected;
  };
  const StringCase strings[] = {{"str", "300"}, {"int", "200"}, {"dec", "1.5"},  {"neg", "-0.25"},
                                {"exp", "1000"}, {"t", "def"},   {"nul", "def"}, {"arr", "def"},
                                {"u", "18446744073709551615"}};
  for (const StringCase& c : strings) EXPECT_EQ(s.GetString(c.key, "def"), c.expected) << c.key;

  EXPECT_EQ(s.GetDouble("int", 0), 200.0);
  EXPECT_EQ(s.GetDouble("frac", 0), 1.5);
  EXPECT_EQ(s.GetDouble("str", 7), 7.0);
  EXPECT_TRUE(s.GetBool("two", false));
  EXPECT_FALSE(s.GetBool("zero", true));
  EXPECT_FALSE(s.GetBool("t", false));  // JSON true is not a number: the default
  EXPECT_TRUE(s.GetBool("nul", true));
  EXPECT_TRUE(s.GetBool("frac", true));  // not a whole number: the default
}

TEST_F(KVStoreTest, UnreadableFilesReadEmptyAndAreKeptAsBadByTheFirstSave) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string binary;
  for (int i = 0; i < 512; ++i) binary.push_back(static_cast<char>((i * 37) & 0xFF));
  const std::vector<Case> cases = {
      {"array", Bom("[1,2]")},
      {"number", "42"},
      {"null", "null"},
      {"broken", R"({"cxn.ip":"127.0.0.1",)"},
      {"two values", "{} {}"},
      {"binary", binary},
      {"too deep", "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}"},
      {"huge", "{\"a\":\"" + std::string(CKVStore::kMaxFileBytes, 'x') + "\"}"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(PathOf("Settings.txt.bad"));
    WriteFile(c.bytes);
    CKVStore store(true);
    EXPECT_TRUE(store.Root().is_object() && store.Root().empty()) << c.name;
    EXPECT_EQ(store.GetInt("cxn.timeoutms", 200), 200) << c.name;
    EXPECT_EQ(ReadFile(), c.bytes) << c.name;  // reading changes nothing
    store.SetInt("cxn.timeoutms", 300);
    EXPECT_EQ(ReadFile(), Bom(R"({"cxn.timeoutms":300})")) << c.name;
    EXPECT_TRUE(ReadFile("Settings.txt.bad") == c.bytes) << c.name;
    // The next save has a good file to replace: the kept copy stays as it is.
    CKVStore(true).SetInt("cxn.commtype", 1);
    EXPECT_TRUE(ReadFile("Settings.txt.bad") == c.bytes) << c.name;
  }
}

TEST_F(KVStoreTest, TwoStoresThatReadTheSameBadFileKeepItOnce) {
  const std::string bad = R"({"p.aph":[{"name":"Milky Way"}],)";
  WriteFile(bad);
  CKVStore first(false), second(false);
  first.SetInt("a", 1);
  first.Save();
  ASSERT_EQ(ReadFile("Settings.txt.bad"), bad);
  // The file the second store read as bad has been replaced: its save must not take the
  // kept copy's place with the first store's good file.
  second.SetInt("b", 2);
  second.Save();
  EXPECT_EQ(ReadFile("Settings.txt.bad"), bad);
  EXPECT_EQ(ReadFile(), Bom(R"({"b":2})"));
}

// Each hand edit that breaks the file is kept beside the older copies, never over them, and the
// log names the file kept.
TEST_F(KVStoreTest, EveryUnreadableFileIsKeptUnderAFreshNameBesideTheOlderCopies) {
  const std::vector<std::string> broken = {R"({"p.aph":[{"name":"Milky Way"}],)", "[1,2]",
                                           R"({"lang_code":"de")"};
  const std::vector<std::string> names = {"Settings.txt.bad", "Settings.txt.bad.1", "Settings.txt.bad.2"};
  for (size_t i = 0; i < broken.size(); ++i) {
    WriteFile(broken[i]);
    plat::ScopedDebugCapture capture;
    CKVStore(true).SetInt("a", static_cast<int>(i));
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Settings: unreadable " + SettingsPath().string() +
                                                        " kept as " + PathOf(names[i]).string()});
    for (size_t k = 0; k <= i; ++k) EXPECT_EQ(ReadFile(names[k]), broken[k]) << names[k];
  }
  // A name the user freed is taken again; the later copies stay as they are.
  std::filesystem::remove(PathOf("Settings.txt.bad"));
  WriteFile("null");
  CKVStore(true).SetInt("b", 1);
  EXPECT_EQ(ReadFile("Settings.txt.bad"), "null");
  EXPECT_EQ(ReadFile("Settings.txt.bad.1"), broken[1]);
  EXPECT_EQ(ReadFile("Settings.txt.bad.2"), broken[2]);
  EXPECT_FALSE(Exists("Settings.txt.bad.3"));
}

TEST_F(KVStoreTest, AnEmptyFileOrABareMarkReadsEmptyWithoutKeepingACopy) {
  for (const std::string& bytes : {std::string(), Bom("")}) {
    WriteFile(bytes);
    CKVStore(true).SetInt("a", 1);
    EXPECT_EQ(ReadFile(), Bom(R"({"a":1})"));
    EXPECT_FALSE(Exists("Settings.txt.bad"));
  }
}

TEST_F(KVStoreTest, OddValuesAndUnknownKeysSurviveASaveWithTheirOrder) {
  const std::string original =
      R"({"cxn.timeoutms":"300","x":[1,{"y":null,"z":[true,false]}],"p.aph":5,"q":-7,"f":0.5,"s":"\u00e9\n"})";
  WriteFile(original);  // no mark, lower-case escapes, a raw control escape
  {
    CKVStore s(true);
    EXPECT_EQ(s.GetInt("cxn.timeoutms", 200), 200);
    s.SetInt("new", 1);
  }
  EXPECT_EQ(ReadFile(), Bom(R"({"cxn.timeoutms":"300","x":[1,{"y":null,"z":[true,false]}],"p.aph":5,"q":-7,)"
                            R"("f":0.5,"s":"\u00E9\u000A","new":1})"));
  EXPECT_FALSE(Exists("Settings.txt.bad"));
}

TEST_F(KVStoreTest, MalformedUtf8IsReadAsReplacementCharactersKeepingTheOtherKeys) {
  WriteFile("{\"name\":\"caf\xE9\",\"n\":5}");  // an 8-bit byte a hand edit left behind
  CKVStore s(true);
  EXPECT_EQ(s.GetString("name", ""), "caf\uFFFD");
  EXPECT_EQ(s.GetInt("n", 0), 5);
}

TEST_F(KVStoreTest, ARepeatedKeyReadsItsFirstMember) {
  WriteFile(R"({"a":1,"b":2,"a":{"deep":[1,2]},"c":3,"b":"x"})");
  CKVStore s(false);
  EXPECT_EQ(s.GetInt("a", 0), 1);
  EXPECT_EQ(s.GetInt("b", 0), 2);
  s.SetInt("a", 9);
  s.Save();
  EXPECT_EQ(ReadFile(), Bom(R"({"b":2,"c":3,"a":9})"));
}

TEST_F(KVStoreTest, NonAsciiProfileNamesAndLongDoublesReadBack) {
  const std::string name = "\u5317\u6597\u4E03\u661F \u00C5ngstr\u00F6m \U0001F30C";
  {
    CKVStore s(false);
    KVItemRef ref = s.FindOrAddItem("p.long", "name", name);
    s.SetItemString(ref, "name", name);
    s.SetItemDouble(ref, "angle", 0.1 + 0.2);
    s.SetDouble("loc.lat", 0.7853981633974483);  // 16 digits
    s.Save();
  }
  const std::string text = ReadFile();
  for (char c : text.substr(3)) EXPECT_LT(static_cast<unsigned char>(c), 0x80);  // pure ASCII
  CKVStore s(true);
  EXPECT_EQ(s.FindItem("p.long", "name", name), 0);
  EXPECT_EQ(s.GetItemDouble({"p.long", 0}, "angle", 0), 0.3);
  EXPECT_EQ(s.GetDouble("loc.lat", 0), 0.785398163397448);  // nearest of 15 digits
}

TEST_F(KVStoreTest, NonFiniteNumbersAreNeverStored) {
  CKVStore(true).SetDouble("loc.lat", 0.5);
  const std::string before = ReadFile();
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    CKVStore s(true);
    s.SetDouble("loc.lat", bad);
    s.SetDouble("other", bad);
    KVItemRef ref = s.FindOrAddItem("p.aph", "name", "x");
    s.SetItemDouble(ref, "exposure", bad);
    EXPECT_EQ(s.GetDouble("loc.lat", 0), 0.5);
    EXPECT_FALSE(s.Root().contains("other"));
    EXPECT_EQ(ReadFile(), before);
  }
}

TEST_F(KVStoreTest, ItemObjectsAreMadeOrReplacedOnlyWhereTheRulesSay) {
  WriteFile(R"({"p.reg":[{"name":"a"},5,{"name":"c"}],"x":1})");
  CKVStore s(false);
  ASSERT_NE(s.GetItemObject({"p.reg", 1}), nullptr);
  EXPECT_EQ(s.Root()["p.reg"].dump(), R"([{"name":"a"},{},{"name":"c"}])");
  EXPECT_EQ(s.GetItemString({"p.reg", 3}, "name", "def"), "def");  // index = count appends
  EXPECT_EQ(s.Root()["p.reg"].size(), 4u);
  for (int bad : {-1, 5, 99}) {
    EXPECT_EQ(s.GetItemObject({"p.reg", bad}), nullptr) << bad;
    EXPECT_EQ(s.GetItemInt({"p.reg", bad}, "n", 7), 7) << bad;
    s.SetItemInt({"p.reg", bad}, "n", 1);
  }
  EXPECT_EQ(s.Root()["p.reg"].size(), 4u);
  // A non-array member under an array key becomes an empty array, standing last.
  EXPECT_EQ(s.GetItemObject({"x", 1}), nullptr);
  EXPECT_EQ(s.Root().dump(), R"({"p.reg":[{"name":"a"},{},{"name":"c"},{}],"x":[]})");
}

TEST_F(KVStoreTest, FindItemAndGetItemValuesReadNamesAsText) {
  WriteFile(R"({"p.atl":[{"name":"b"},7,{"other":1},{"name":12},{"name":"b"}],"s":"no array"})");
  CKVStore s(true);
  EXPECT_EQ(s.GetItemValues("p.atl", "name"), (std::vector<std::string>{"b", "", "", "12", "b"}));
  EXPECT_EQ(s.FindItem("p.atl", "name", "b"), 0);
  EXPECT_EQ(s.FindItem("p.atl", "name", "B"), -1);  // case-sensitive
  EXPECT_EQ(s.FindItem("p.atl", "name", ""), 1);    // first element without the member
  EXPECT_EQ(s.FindItem("p.atl", "name", "12"), 3);
  EXPECT_EQ(s.FindItem("s", "name", ""), -1);
  EXPECT_EQ(s.FindItem("missing", "name", ""), -1);
  EXPECT_TRUE(s.GetItemValues("s", "name").empty());
}

TEST_F(KVStoreTest, FindOrAddAndRemoveWriteOnlyWhenTheyShould) {
  CKVStore(true).SetInt("a", 1);
  const std::string before = ReadFile();
  {
    CKVStore s(true);
    const KVItemRef ref = s.FindOrAddItem("p.aph", "name", "new");
    EXPECT_EQ(ref.arrayKey, "p.aph");
    EXPECT_EQ(ref.index, 0);
    EXPECT_EQ(s.Root()["p.aph"].dump(), "[{}]");  // the caller writes the name
    EXPECT_EQ(s.FindOrAddItem("p.aph", "name", "").index, 0);  // the nameless element matches ""
    s.RemoveItem("p.aph", -1);
    s.RemoveItem("p.aph", 1);
    s.RemoveItem("a", 0);
    EXPECT_EQ(ReadFile(), before);  // nothing was written
  }
  {
    CKVStore s(true);
    for (const char* n : {"x", "y", "z"}) s.SetItemString(s.FindOrAddItem("p.aph", "name", n), "name", n);
    s.RemoveItem("p.aph", 1);
  }
  EXPECT_EQ(ReadFile(), Bom(R"({"a":1,"p.aph":[{"name":"x"},{"name":"z"}]})"));
}

TEST_F(KVStoreTest, AFailedSaveRaisesTheSystemsTextAndLeavesTheFileAsItWas) {
  CKVStore(true).SetInt("a", 1);
  const std::string before = ReadFile();
  struct Case {
    const char* name;
    std::function<void()> block;
    std::function<void()> unblock;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"temporary file cannot be made", [&] { std::filesystem::create_directory(PathOf("Settings.txt.tmp")); },
       [&] { std::filesystem::remove(PathOf("Settings.txt.tmp")); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    c.block();
    CKVStore s(true);
    try {
      s.SetInt("a", 2);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const HV::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(SettingsPath().string()), std::string::npos) << e.what();
    }
    c.unblock();
    EXPECT_EQ(ReadFile(), before) << c.name;
  }
  // The file itself replaced by a folder with contents: the rename fails, nothing is left behind.
  std::filesystem::remove(SettingsPath());
  std::filesystem::create_directories(SettingsPath() / "inner");
  CKVStore s(true);
  EXPECT_THROW(s.SetInt("a", 3), HV::Exception);
  EXPECT_TRUE(std::filesystem::is_directory(SettingsPath() / "inner"));
  EXPECT_FALSE(Exists("Settings.txt.tmp"));
  EXPECT_FALSE(Exists("Settings.txt.bad"));
}

TEST_F(KVStoreTest, ASaveKeepsTheFilesPermissions) {
  CKVStore(true).SetInt("a", 1);
  std::filesystem::permissions(SettingsPath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  CKVStore(true).SetInt("a", 2);
  EXPECT_EQ(std::filesystem::status(SettingsPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
