#include "platform/std/translator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/std/message_bus.h"

namespace {

using plat::Translator;

class TranslatorTest : public ::testing::Test {
 protected:
  void TearDown() override { Translator::Instance().SetLanguage("en", nullptr); }
};

TEST_F(TranslatorTest, LooksTextsUpInTheCurrentTableAndFallsBackToTheText) {
  auto de = std::make_shared<Translator::Table>(Translator::Table{
      {"Connect", "Verbinden"}, {"Untranslated", ""}, {"<language name - native>", "Deutsch"}});
  Translator::Instance().SetLanguage("de", de);
  EXPECT_EQ(Translator::Instance().Code(), "de");
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {{"Connect", "Verbinden"}, {"Disconnect", "Disconnect"}, {"Untranslated", "Untranslated"},
                        {"", ""}, {"connect", "connect"}};
  for (const Case& c : cases) EXPECT_EQ(plat::Translate(c.text), c.expected) << c.text;

  Translator::Instance().SetLanguage("en", nullptr);
  EXPECT_EQ(plat::Translate("Connect"), "Connect");
}

TEST_F(TranslatorTest, EveryChangeIsAnnouncedOnTheDefaultBusAfterTheTableIsInPlace) {
  std::vector<std::string> seen;
  const int id = plat::DefaultMessageBus().Subscribe<plat::LanguageChangedMessage>(
      [&](const plat::LanguageChangedMessage& m) { seen.push_back(m.code + ":" + plat::Translate("Yes")); });
  Translator::Instance().SetLanguage("ja", std::make_shared<Translator::Table>(Translator::Table{{"Yes", "\u306F\u3044"}}));
  Translator::Instance().SetLanguage("en", nullptr);
  Translator::Instance().SetLanguage("en", nullptr);  // told again: the forms re-translate
  plat::DefaultMessageBus().Unsubscribe(id);
  EXPECT_EQ(seen, (std::vector<std::string>{"ja:\u306F\u3044", "en:Yes", "en:Yes"}));
}

TEST_F(TranslatorTest, WorkersTranslateWhileTheLanguageChanges) {
  auto de = std::make_shared<Translator::Table>(Translator::Table{{"Stop", "Anhalten"}});
  std::thread worker([] {
    for (int i = 0; i < 2000; ++i) {
      const std::string t = plat::Translate("Stop");
      EXPECT_TRUE(t == "Stop" || t == "Anhalten") << t;
    }
  });
  for (int i = 0; i < 200; ++i) Translator::Instance().SetLanguage(i % 2 ? "de" : "en", i % 2 ? de : nullptr);
  worker.join();
}

}  // namespace
