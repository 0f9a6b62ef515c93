// The help browser: the page in the display language or in English, nothing at all without
// either, folders whose names hold URL characters, and the arrows that appear only after a link
// inside the pages was followed.
#include <gtest/gtest.h>

#include <QTextBrowser>
#include <QTextDocument>

#include <filesystem>

#include "app/forms/browser_form.h"
#include "app/night_manager.h"
#include "services/loc_manager.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

class Browser : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    HV::CLocManager::Instance()->Init();
    CNightManager::Instance()->Init();  // the banner's colour follows it
    browser_ = std::make_unique<Tf_Browser>();
    StartWith(&main_);
  }
  void TearDown() override {
    browser_.reset();
    WindowTest::TearDown();
  }
  void Page(const std::string& name, const std::string& body) {
    std::filesystem::create_directories(dir_ / "help");
    WriteFile("<html><body>" + body + "</body></html>", "help/" + name);
  }
  QString Text() const { return browser_->WebBrowser()->document()->toPlainText(); }

  PlainForm main_{"main"};
  std::unique_ptr<Tf_Browser> browser_;
};

TEST_F(Browser, PageInTheDisplayLanguageElseEnglishElseNone) {
  struct Case {
    std::vector<std::string> files;
    const char* lang;
    const char* chosen;
  } cases[] = {
      {{"en.connect-help.html", "ja.connect-help.html"}, "ja", "ja"},
      {{"en.connect-help.html"}, "ja", "en"},
      {{"en.connect-help.html"}, "en", "en"},
      {{"de.connect-help.html"}, "en", ""},
      {{"de.connect-help.html"}, "zh", ""},
      {{}, "de", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "help");
    std::filesystem::create_directories(dir_ / "help");
    for (const std::string& f : c.files) Page(f, f);
    EXPECT_EQ(ChooseHelpLanguage("help", "connect-help.html", c.lang), c.chosen) << c.lang;
  }
  // A folder named like the page (not a file) does not count.
  std::filesystem::remove_all(dir_ / "help");
  std::filesystem::create_directories(dir_ / "help" / "en.connect-help.html");
  EXPECT_EQ(ChooseHelpLanguage("help", "connect-help.html", "en"), "");
}

TEST_F(Browser, ShowHelpOpensTheFormOverTheCurrentOneOrDoesNothing) {
  browser_->ShowHelp("help", "connect-help.html");  // no page at all
  ProcessQueued();
  EXPECT_EQ(fm_.GetCurrentForm(), &main_);
  EXPECT_TRUE(dialogs_.Requests().empty());

  Page("en.connect-help.html", "<h1>Connecting</h1>");
  browser_->ShowHelp("help", "connect-help.html");
  ProcessQueued();
  EXPECT_EQ(fm_.GetCurrentForm(), browser_.get());
  EXPECT_TRUE(Text().contains("Connecting"));
  EXPECT_TRUE(browser_->Widget("PaneBanner")->isHidden());
  browser_->Close();
  ProcessQueued();
  EXPECT_EQ(fm_.GetCurrentForm(), &main_);
}

TEST_F(Browser, FoldersWithUrlCharactersInTheirPathLoad) {
  for (const char* folder : {"my help", "help#2", "help?x=1", "100% help", "hilfe ä"}) {
    std::filesystem::create_directories(dir_ / folder);
    WriteFile(std::string("<p>page in ") + folder + "</p>", std::string(folder) + "/en.p.html");
    browser_->OpenPage(folder, "p.html", "en");
    ProcessQueued();
    EXPECT_EQ(Text(), QString::fromUtf8("page in ") + QString::fromUtf8(folder)) << folder;
    browser_->Close();
    ProcessQueued();
  }
}

TEST_F(Browser, ArrowsAppearOnlyAfterFollowingALink) {
  Page("en.p.html", "<a href=\"en.q.html\">next</a>");
  Page("en.q.html", "<p>second</p>");
  auto* back = browser_->Widget("BtnNavBack");
  auto* forward = browser_->Widget("BtnNavForward");
  browser_->OpenPage("help", "p.html", "en");
  ProcessQueued();
  EXPECT_TRUE(back->isHidden());
  EXPECT_TRUE(forward->isHidden());
  browser_->WebBrowser()->setSource(QUrl::fromLocalFile(QString::fromStdString((dir_ / "help" / "en.q.html").string())));
  ProcessQueued();
  EXPECT_FALSE(back->isHidden());
  EXPECT_TRUE(forward->isHidden());
  EXPECT_TRUE(Text().contains("second"));
  browser_->WebBrowser()->backward();
  ProcessQueued();
  EXPECT_TRUE(back->isHidden());
  EXPECT_FALSE(forward->isHidden());
  browser_->Close();
  ProcessQueued();

  browser_->OpenPage("help", "q.html", "en");  // a new page starts without arrows
  ProcessQueued();
  EXPECT_TRUE(back->isHidden());
  EXPECT_TRUE(forward->isHidden());
  browser_->Close();
}

}  // namespace
}  // namespace app_test
