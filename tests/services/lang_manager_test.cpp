#include "services/lang_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/std/message_bus.h"
#include "services/kvstore.h"
#include "services/settings_folder.h"

namespace {

constexpr char kLangFile[] = R"([
  {"code": "de", "texts": {"<language name - native>": "Deutsch", "Connect": "Verbinden"}},
  {"code": "ja", "texts": {"Connect": "\u63A5\u7D9A"}}
])";

// The locale variables for one test, restored afterwards.
class LocaleEnv {
 public:
  LocaleEnv() {
    for (int i = 0; i < 3; ++i) {
      const char* v = std::getenv(kNames[i]);
      if (v) saved_[i] = v;
    }
  }
  ~LocaleEnv() {
    for (int i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  void Use(const char* lcAll, const char* lcMessages, const char* lang) {
    Set("LC_ALL", lcAll);
    Set("LC_MESSAGES", lcMessages);
    Set("LANG", lang);
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved_[3];
};

class LangManagerTest : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    WriteFile(kLangFile, "lang.lng");
  }
  void TearDown() override {
    plat::Translator::Instance().SetLanguage("en", nullptr);
    SettingsFolderTest::TearDown();
  }
  CLangManager Manager() const { return CLangManager(PathOf("lang.lng").string()); }
  LocaleEnv env_;
};

TEST_F(LangManagerTest, FollowsTheSystemLanguageWhenNoneWasChosenAndSavesNothing) {
  env_.Use(nullptr, nullptr, "de_DE.UTF-8");
  CLangManager m = Manager();
  m.ApplySavedLanguage();
  EXPECT_EQ(m.GetLangCode(), "de");
  EXPECT_EQ(m.GetLanguageIndex(), 1);
  EXPECT_EQ(plat::Translate("Connect"), "Verbinden");
  EXPECT_FALSE(Exists("Settings.txt"));  // "lang_code" stays empty
}

TEST_F(LangManagerTest, TheSavedLanguageWinsUnlessTheListLacksIt) {
  env_.Use(nullptr, nullptr, "de_DE.UTF-8");
  CKVStore(true).SetString("lang_code", "ja");
  CLangManager m = Manager();
  m.ApplySavedLanguage();
  EXPECT_EQ(m.GetLangCode(), "ja");
  EXPECT_EQ(plat::Translate("Connect"), "\u63A5\u7D9A");

  m.RemoveLanguage("ja");
  m.RemoveLanguage("xx");  // not there: nothing
  m.ApplySavedLanguage();
  EXPECT_EQ(m.GetLangCode(), "en");
  EXPECT_EQ(m.GetLanguageIndex(), 0);
  EXPECT_EQ(plat::Translate("Connect"), "Connect");
  EXPECT_EQ(CKVStore(true).GetString("lang_code", ""), "ja");  // the choice is kept
}

TEST_F(LangManagerTest, ListsEnglishFirstThenEachLanguageByItsOwnNameOrCode) {
  CLangManager m = Manager();
  std::vector<std::string> names{"stale"};
  m.GetLanguageNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"English", "Deutsch", "ja"}));
  EXPECT_EQ(m.LanguageCount(), 2);
}

TEST_F(LangManagerTest, SetLanguageIndexSavesTheCodeAndOutOfRangeMeansEnglish) {
  CLangManager m = Manager();
  struct Case {
    int index;
    const char* code;
  };
  const Case cases[] = {{2, "ja"}, {3, "en"}, {1, "de"}, {-1, "en"}, {0, "en"}};
  for (const Case& c : cases) {
    m.SetLanguageIndex(c.index);
    EXPECT_EQ(m.GetLangCode(), c.code) << c.index;
    EXPECT_EQ(plat::Translator::Instance().Code(), c.code) << c.index;
    EXPECT_EQ(CKVStore(true).GetString("lang_code", ""), c.code) << c.index;
  }
}

TEST_F(LangManagerTest, ListenersHearEveryChangeOfLanguage) {
  CLangManager m = Manager();
  std::vector<std::string> heard;
  const int id = plat::DefaultMessageBus().Subscribe<plat::LanguageChangedMessage>(
      [&](const plat::LanguageChangedMessage& msg) { heard.push_back(msg.code + "/" + plat::Translate("Connect")); });
  m.SetLanguageIndex(1);
  m.SetLanguageIndex(0);
  plat::DefaultMessageBus().Unsubscribe(id);
  EXPECT_EQ(heard, (std::vector<std::string>{"de/Verbinden", "en/Connect"}));
}

TEST_F(LangManagerTest, IndexOfLangCodeIsExactAndEnglishIsAlwaysIndexZero) {
  WriteFile(R"([{"code":"en","texts":{}},{"code":"de"},{"code":"de","texts":{"<language name - native>":""}}])", "lang.lng");
  CLangManager m = Manager();
  EXPECT_EQ(m.IndexOfLangCode("en"), 0);
  EXPECT_EQ(m.IndexOfLangCode("de"), 2);
  EXPECT_EQ(m.IndexOfLangCode("DE"), 0);
  EXPECT_EQ(m.IndexOfLangCode(""), 0);
  EXPECT_EQ(m.GetLanguageName(3), "de");  // empty native name: the code
  EXPECT_EQ(m.GetLanguageName(9), "English");
}

TEST(LangManagerSystem, TheSystemLanguageComesFromTheLocaleVariables) {
  LocaleEnv env;
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, nullptr, "ja_JP", "ja"},
      {nullptr, nullptr, "zh_CN.GB18030", "zh"},
      {nullptr, nullptr, "sr_RS@latin", "sr"},
      {nullptr, nullptr, "fr", "fr"},
      {nullptr, nullptr, "DE_de", "de"},
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, "C", "en"},
      {nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, "", "en"},
      {nullptr, nullptr, "../../etc", "en"},
      {nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", "ja"},
      {"zh_TW.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8", "zh"},
      {"", "ja_JP.UTF-8", "de_DE.UTF-8", "ja"},  // an empty variable counts as unset
  };
  for (const Case& c : cases) {
    env.Use(c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(CLangManager::GetSystemLangCode(), c.expected) << (c.lang ? c.lang : "(unset)");
  }
}

TEST(LangManagerFile, AMissingOrUnreadableFileOffersOnlyEnglish) {
  const CLangManager missing("/nonexistent/lang.lng");
  std::vector<std::string> names;
  missing.GetLanguageNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"English"});
  for (const char* bytes : {"", "{}", "[", "\"de\"", "\xFF\xFE[", "[1,2,3]", "null"})
    EXPECT_TRUE(CLangManager::ParseLanguageFile(bytes).empty()) << bytes;
}

TEST(LangManagerFile, UnusableEntriesAreLeftOutAndTheRestKept) {
  const auto langs = CLangManager::ParseLanguageFile(
      "\xEF\xBB\xBF" R"([{"code":"de","texts":{"A":"a","B":5,"C":null}},7,{"texts":{}},{"code":""},{"code":3},)"
      R"({"code":"ja","texts":[1]},{"code":"zh","texts":{"A":"caf)" "\xE9" R"("}}])");
  ASSERT_EQ(langs.size(), 3u);
  EXPECT_EQ(langs[0].code, "de");
  EXPECT_EQ(*langs[0].table, (plat::Translator::Table{{"A", "a"}}));
  EXPECT_EQ(langs[1].code, "ja");
  EXPECT_TRUE(langs[1].table->empty());
  EXPECT_EQ(langs[2].table->at("A"), "caf\uFFFD");  // a stray 8-bit byte does not lose the file
}

}  // namespace
