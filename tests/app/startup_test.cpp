// Start-up: the settings file's name is fixed before anything reads a setting, the application
// core starts the task-progress line, the language is applied (with "ja" removed in this brand)
// before the first form exists, the observer location is loaded; what the process has loaded
// once its window shows; and the program's result after an exception that ended it.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/app_hooks.h"
#include "app/forms/main_form.h"
#include "app/program.h"
#include "app/wire_forms.h"
#include "platform/std/exception.h"
#include "platform/std/translator.h"
#include "services/kvstore.h"
#include "services/lang_manager.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

// Runs a body's checks, with its own set-up and tear-down, and ends the process: 0 when every
// check held.
template <class Body>
[[noreturn]] void ChecksInThisProcess() {
  Body body;
  body.SetUpForChild();
  body.TestBody();
  const bool failed = ::testing::Test::HasFailure();
  body.TearDownForChild();
  std::exit(failed ? 1 : 0);
}

// Runs in a fresh copy of the test program (the process-wide managers are created on first use
// and never again), which exits 0 when every check held. That copy ends inside the test, so the
// test has no fixture: the body sets up and tears down its own.
void StartUpOrderChecks();

TEST(StartUp, StartUpOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartUpOrderChecks(), ::testing::ExitedWithCode(0), "");
}

class StartUpOrderBody : public WindowTest {
 public:
  void TestBody() override;
};

void StartUpOrderChecks() { ChecksInThisProcess<StartUpOrderBody>(); }

void StartUpOrderBody::TestBody() {
  WriteFile(R"([{"code":"de","texts":{"<language name - native>":"Deutsch","Astrophotography":"Astrofotografie","Settings":"Einstellungen"}},)"
            R"({"code":"ja","texts":{"<language name - native>":"日本語","Settings":"設定"}}])",
            "lang.lng");
  WriteFile(R"({"cxn.dxn_wifi_off":1,"lang_code":"ja","loc.lat":0.5,"loc.long":-0.25})");
  WriteFile(R"({"cxn.dxn_wifi_off":0,"lang_code":"de"})", "Other.txt");
  CKVStore::FileName = "Other.txt";  // whatever it held, start-up names the file first

  // The start-up's own wiring of the task-progress line, watched: the core starts it once.
  WireForms();
  const AppHooks wired = Hooks();
  Hooks() = AppHooks();
  std::vector<std::string> progressLineStarts;  // the settings file name at each start
  Hooks().progressLine = [&] {
    progressLineStarts.push_back(CKVStore::FileName);
    wired.progressLine();
  };
  const size_t statusListeners = CLVMConnector::Instance()->StatusChanged.ListenerCount();

  InitApplication();
  EXPECT_EQ(CKVStore::FileName, "Settings.txt");
  EXPECT_EQ(progressLineStarts, std::vector<std::string>{"Settings.txt"});
  EXPECT_EQ(CLVMConnector::Instance()->StatusChanged.ListenerCount(), statusListeners + 1)
      << "the finish check follows the connector's status";
  EXPECT_TRUE(CLVMConnector::Instance()->wifiOffOnDisconnect) << "read from Settings.txt";
  EXPECT_EQ(CLangManager::Instance().GetLangCode(), "en") << "\"ja\" is removed in this brand";
  EXPECT_EQ(CLangManager::Instance().IndexOfLangCode("ja"), 0);
  EXPECT_EQ(fm_.title, "Lumivor Console");
  EXPECT_DOUBLE_EQ(HV::CLocManager::Instance()->GetLatitude(), 0.5);
  EXPECT_DOUBLE_EQ(HV::CLocManager::Instance()->GetLongitude(), -0.25);

  // With German saved, the first form is built in German: no re-translation needed.
  CKVStore(true).SetString("lang_code", "de");
  InitApplication();
  ASSERT_EQ(plat::Translator::Instance().Code(), "de");
  Tf_Main form;
  EXPECT_EQ(form.Button("btParamsAP")->text(), "Astrofotografie");
  EXPECT_EQ(form.Button("btSettings")->text(), "Einstellungen");
  EXPECT_EQ(form.Button("btManual")->text(), "Manual Control");  // no entry: English

  // Back to English: the open form re-translates its .ui texts.
  CLangManager::Instance().SetLanguageIndex(0);
  ProcessQueued();
  EXPECT_EQ(form.Button("btParamsAP")->text(), "Astrophotography");
}

void ShownWindowLoadChecks();

TEST(StartUp, AtNightTheWindowShowsWithoutImagePluginsOrThePositioningLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ShownWindowLoadChecks(), ::testing::ExitedWithCode(0), "");
}

class ShownWindowLoadBody : public SettingsTest {
 public:
  void TestBody() override;
  void SetUpForChild() { SetUp(); }
  void TearDownForChild() { TearDown(); }
};

void ShownWindowLoadChecks() { ChecksInThisProcess<ShownWindowLoadBody>(); }

void ShownWindowLoadBody::TestBody() {
  // The night style from the start, the sensor on, and a serial port that does not exist (the
  // first showing's silent connection attempt then searches nothing).
  WriteFile(R"({"night_mode":1,"loc.use_sensor":1,"cxn.commtype":1,)"
            R"("cxn.serialname":"/dev/lumivor-test-no-such-port"})");
  StartUp();
  ProcessQueued();
  ASSERT_TRUE(plat::qt::Window::Instance()->isVisible());
  // Images are read where they are first shown: no search through every image-format plugin on
  // the way to the first window. The location sensor's library comes with the sensor's first
  // switching on, 3 s later. (Named on standard error: this copy's own report is not seen.)
  for (const char* part : {"/imageformats/", "libQt6Positioning"})
    for (const std::string& library : MappedLibraries(part)) {
      ADD_FAILURE() << library;
      std::fprintf(stderr, "loaded before the window showed: %s\n", library.c_str());
    }
}

TEST(BrandLanguages, OnlyTheQuillmetBrandKeepsJapanese) {
  // The shipped language file: German, Chinese and Japanese beside English.
  const std::string shipped = std::string(LUMI_SOURCE_DIR) + "/app/lang/lang.lng";
  struct Case {
    char brand;
    std::vector<std::string> names;
  } cases[] = {
      {'k', {"English", "Deutsch", "中文", "日本語"}},
      {'s', {"English", "Deutsch", "中文"}},
      {'n', {"English", "Deutsch", "中文"}},
      {'x', {"English", "Deutsch", "中文"}},
  };
  for (const Case& c : cases) {
    CLangManager languages(shipped);
    RemoveBrandLanguages(languages, c.brand);
    std::vector<std::string> names;
    languages.GetLanguageNames(names);
    EXPECT_EQ(names, c.names) << "brand " << c.brand;
    EXPECT_EQ(languages.IndexOfLangCode("ja") != 0, c.brand == 'k') << "brand " << c.brand;
  }
}

TEST_F(SettingsTest, ProgramResultAfterAnExceptionThatEndedIt) {
  struct Case {
    std::function<void()> startUp;
    int result;
    const char* shown;  // null: nothing shown
  } cases[] = {
      {[] { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); }, 0, nullptr},
      {[] { throw HV::Exception("Settings unreadable"); }, 1, "Settings unreadable"},
      {[] { throw std::logic_error("not ours"); }, 1, ""},
  };
  for (const Case& c : cases) {
    dialogs_.Clear();
    EXPECT_EQ(RunGuarded(c.startUp), c.result);
    if (c.shown == nullptr) {
      EXPECT_TRUE(dialogs_.Requests().empty());
    } else {
      ASSERT_EQ(dialogs_.Requests().size(), 1u);
      EXPECT_EQ(dialogs_.Requests()[0].text, c.shown);
    }
  }
}

}  // namespace
}  // namespace app_test
