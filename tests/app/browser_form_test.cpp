// The help browser: the page in the display language or in English, nothing at all without
// either, folders whose names hold URL characters, the arrows that appear only after a link
// inside the pages was followed, links that take the reader to their section, at night too, and
// pages that wrap to the window.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/forms/browser_form.h"
#include "app/night_manager.h"
#include "services/kvstore.h"
#include "services/loc_manager.h"
#include "tests/app/app_fixture.h"
#include "tests/app/glare.h"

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
    CNightManager::Instance()->Apply(false);
    browser_.reset();
    made_.clear();
    WindowTest::TearDown();
  }
  // The day or the night style, kept by the form stack's changes as the stored mode keeps it.
  static void Style(bool night) {
    CKVStore(true).SetInt("night_mode", night ? 1 : 0);
    CNightManager::Instance()->Apply(night);
    ProcessQueued();
  }
  // A new help form made under the style in force. The forms made stay alive until the test ends:
  // the form manager knows a form by its address.
  Tf_Browser* NewBrowser() {
    made_.push_back(std::make_unique<Tf_Browser>());
    return made_.back().get();
  }
  // help/en.<name>: contents links at the top, then the sections "Near" and "Far", each well
  // below the last.
  void LongPage(const std::string& name) {
    std::string body = "<p><a href=\"#near\">To near</a></p><p><a href=\"#far\">To far</a></p>";
    const std::string filler = "<p>Mount the tracker on a sturdy tripod and level it before you start.</p>";
    for (int i = 0; i < 20; ++i) body += filler;
    body += "<h3><a name=\"near\"></a>Near heading</h3>";
    for (int i = 0; i < 40; ++i) body += filler;
    body += "<h3><a name=\"far\"></a>Far heading</h3>";
    for (int i = 0; i < 40; ++i) body += filler;
    Page("en." + name, body);
  }
  // Touches the words of a link, as a reader does.
  static void Touch(Tf_Browser* browser, const QString& words) {
    QTextBrowser* web = browser->WebBrowser();
    QTextCursor at = web->document()->find(words);
    ASSERT_FALSE(at.isNull()) << words.toStdString();
    at.setPosition(at.selectionStart() + 1);
    const QRect place = web->cursorRect(at);
    ASSERT_TRUE(web->viewport()->rect().contains(place.center())) << words.toStdString() << " is in view";
    QTest::mouseClick(web->viewport(), Qt::LeftButton, {}, QPoint(place.left() + 2, place.center().y()));
    ProcessQueued();
  }
  // Where the words stand in the page's view, from its top.
  static int PlaceInView(Tf_Browser* browser, const QString& words) {
    QTextCursor at = browser->WebBrowser()->document()->find(words);
    return at.isNull() ? -1000 : browser->WebBrowser()->cursorRect(at).top();
  }
  void Page(const std::string& name, const std::string& body) {
    std::filesystem::create_directories(dir_ / "help");
    WriteFile("<html><body>" + body + "</body></html>", "help/" + name);
  }
  QString Text() const { return browser_->WebBrowser()->document()->toPlainText(); }

  PlainForm main_{"main"};
  std::unique_ptr<Tf_Browser> browser_;
  std::vector<std::unique_ptr<Tf_Browser>> made_;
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

TEST_F(Browser, AContentsLinkMovesThePageToItsSectionByDayAndAtNight) {
  LongPage("long.html");
  struct Case {
    bool madeAtNight;  // the style in force when the form was made (the console started then)
    bool nightAtLink;  // the style in force when the link is touched
  } cases[] = {{false, false}, {false, true}, {true, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("made ") + (c.madeAtNight ? "at night" : "by day") + ", link touched " +
                 (c.nightAtLink ? "at night" : "by day"));
    Style(c.madeAtNight);
    Tf_Browser* browser = NewBrowser();
    browser->OpenPage("help", "long.html", "en");
    ProcessQueued();
    Style(c.nightAtLink);
    EXPECT_EQ(browser->WebBrowser()->verticalScrollBar()->value(), 0);
    Touch(browser, "To far");
    const int line = browser->WebBrowser()->fontMetrics().height();
    EXPECT_GE(PlaceInView(browser, "Far heading"), 0) << "the section's heading is at the top of the view";
    EXPECT_LT(PlaceInView(browser, "Far heading"), 2 * line) << "the section's heading is at the top of the view";
    EXPECT_FALSE(browser->Widget("BtnNavBack")->isHidden());
    browser->Close();
    ProcessQueued();
  }
}

TEST_F(Browser, AtNightTheArrowsAreDrawnInTheNightsReds) {
  Style(true);
  Tf_Browser* browser = NewBrowser();
  LongPage("long.html");
  browser->OpenPage("help", "long.html", "en");
  ProcessQueued();
  // Both arrows: two sections read, then back to the first.
  Touch(browser, "To near");
  browser->WebBrowser()->verticalScrollBar()->setValue(0);
  Touch(browser, "To far");
  QTest::mouseClick(browser->Widget("BtnNavBack"), Qt::LeftButton);
  ProcessQueued();
  for (const char* arrow : {"BtnNavBack", "BtnNavForward"}) {
    SCOPED_TRACE(arrow);
    QWidget* button = browser->Widget(arrow);
    ASSERT_FALSE(button->isHidden());
    const QImage picture = button->grab().toImage();
    const GlareCount glare = CountGlare(picture);
    EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
    EXPECT_GE(RedPixels(picture, picture.rect()), 8) << "the arrow (the style's small triangle) shows in the night's red";
  }
}

TEST_F(Browser, AReopenedHelpShowsNoArrowUntilALinkIsFollowed) {
  LongPage("p.html");
  LongPage("q.html");
  struct Case {
    const char* before;  // what the reader did in the visits before
    std::function<void(Tf_Browser*)> visits;
    const char* page;  // the page opened again
  } cases[] = {
      {"read a page twice", [](Tf_Browser* b) {
         b->OpenPage("help", "p.html", "en");
         ProcessQueued();
         b->Close();
         ProcessQueued();
         b->OpenPage("help", "p.html", "en");
         ProcessQueued();
       }, "q.html"},
      {"followed a link and went back", [](Tf_Browser* b) {
         b->OpenPage("help", "p.html", "en");
         ProcessQueued();
         Touch(b, "To far");
         QTest::mouseClick(b->Widget("BtnNavBack"), Qt::LeftButton);
         ProcessQueued();
       }, "p.html"},
      {"followed a link", [](Tf_Browser* b) {
         b->OpenPage("help", "p.html", "en");
         ProcessQueued();
         Touch(b, "To far");
       }, "p.html"},
      {"read the page once", [](Tf_Browser* b) {
         b->OpenPage("help", "p.html", "en");
         ProcessQueued();
       }, "p.html"},
      {"followed a link, and night fell after", [](Tf_Browser* b) {
         b->OpenPage("help", "p.html", "en");
         ProcessQueued();
         Touch(b, "To far");
         b->Close();
         ProcessQueued();
         Style(true);
         b->Close();  // already closed: nothing
       }, "p.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Tf_Browser* browser = NewBrowser();
    QWidget* back = browser->Widget("BtnNavBack");
    QWidget* forward = browser->Widget("BtnNavForward");
    c.visits(browser);
    browser->Close();
    ProcessQueued();

    browser->OpenPage("help", c.page, "en");
    ProcessQueued();
    EXPECT_TRUE(back->isHidden()) << "a new visit starts without arrows";
    EXPECT_TRUE(forward->isHidden()) << "a new visit starts without arrows";
    EXPECT_EQ(browser->WebBrowser()->verticalScrollBar()->value(), 0) << "at the top of the page";
    Touch(browser, "To far");
    EXPECT_FALSE(back->isHidden()) << "a link followed";
    EXPECT_TRUE(forward->isHidden());
    QTest::mouseClick(back, Qt::LeftButton);
    ProcessQueued();
    EXPECT_TRUE(back->isHidden()) << "the visit's history holds this visit only";
    EXPECT_FALSE(forward->isHidden());
    EXPECT_EQ(browser->WebBrowser()->verticalScrollBar()->value(), 0);
    browser->Close();
    ProcessQueued();
  }
}

TEST_F(Browser, ANewStyleKeepsTheReadersPlaceAndHistoryAndColoursTheLinks) {
  LongPage("long.html");
  for (const bool night : {true, false}) {
    SCOPED_TRACE(night ? "night falls" : "day breaks");
    Style(!night);
    Tf_Browser* browser = NewBrowser();
    QWidget* back = browser->Widget("BtnNavBack");
    QWidget* forward = browser->Widget("BtnNavForward");
    browser->OpenPage("help", "long.html", "en");
    ProcessQueued();
    Touch(browser, "To near");
    browser->WebBrowser()->verticalScrollBar()->setValue(0);
    Touch(browser, "To far");
    ASSERT_LT(std::abs(PlaceInView(browser, "Far heading")), 5);

    Style(night);  // while the reader is at the far section
    const int line = browser->WebBrowser()->fontMetrics().height();
    EXPECT_GE(PlaceInView(browser, "Far heading"), -line) << "the reader stays at the section";
    EXPECT_LT(PlaceInView(browser, "Far heading"), 2 * line) << "the reader stays at the section";
    EXPECT_FALSE(back->isHidden());
    EXPECT_TRUE(forward->isHidden());
    QTextCursor link = browser->WebBrowser()->document()->find("To far");
    ASSERT_FALSE(link.isNull());
    const QColor colour = link.charFormat().foreground().color();
    if (night)
      EXPECT_EQ(colour, browser->WebBrowser()->palette().color(QPalette::Text)) << "the night's text colour";
    else
      EXPECT_EQ(colour, QGuiApplication::palette().color(QPalette::Link)) << "the day's link colour";
    // The reader's history as it was: two steps back to the top of the page, then no further.
    for (int step = 1; step <= 2; ++step) {
      QTest::mouseClick(back, Qt::LeftButton);
      ProcessQueued();
      EXPECT_EQ(back->isHidden(), step == 2) << "step " << step;
      EXPECT_FALSE(forward->isHidden()) << "step " << step;
    }
    EXPECT_EQ(browser->WebBrowser()->verticalScrollBar()->value(), 0);
    browser->Close();
    ProcessQueued();
  }
}

// Every help page, in every language, by day and at night, wraps to the window: the page is never
// wider than its view and no sideways scroll bar shows. The page's letters are sized from 8 to 20
// points, standing in for the fonts and screens of other machines (a letter a pixel wider moves
// every line break, and a long word, a file name or a command line may no longer fit a line).
TEST_F(Browser, EveryHelpPageWrapsToTheWindowByDayAndAtNight) {
  std::filesystem::copy(std::filesystem::path(LUMI_SOURCE_DIR) / "help", dir_ / "help");
  const std::string page = ".connect-help.html";
  std::vector<std::string> langs;
  for (const auto& file : std::filesystem::directory_iterator(dir_ / "help")) {
    const std::string name = file.path().filename().string();
    if (name.size() > page.size() && name.substr(name.size() - page.size()) == page)
      langs.push_back(name.substr(0, name.size() - page.size()));
  }
  std::sort(langs.begin(), langs.end());
  ASSERT_GE(langs.size(), 3u) << "the pages in English, German and Chinese at least";
  for (const bool night : {false, true}) {
    Style(night);
    Tf_Browser* browser = NewBrowser();
    QTextBrowser* web = browser->WebBrowser();
    const QFont font = web->font();
    for (const std::string& lang : langs) {
      SCOPED_TRACE(lang + (night ? " at night" : " by day"));
      browser->OpenPage("help", page.substr(1), lang);
      ProcessQueued();
      ASSERT_EQ(fm_.GetCurrentForm(), browser);
      ASSERT_EQ(window_->width(), plat::qt::Window::kWidth);
      std::string wide;  // the sizes at which the page is wider than its view
      for (int halfPoints = 16; halfPoints <= 40; ++halfPoints) {
        QFont size = font;
        size.setPointSizeF(halfPoints / 2.0);
        web->setFont(size);
        ProcessQueued();
        ASSERT_TRUE(web->verticalScrollBar()->isVisible()) << "the page is longer than the window";
        const double width = web->document()->size().width();
        if (width > web->viewport()->width() || web->horizontalScrollBar()->isVisible())
          wide += " " + QString::number(halfPoints / 2.0).toStdString() + " pt: " + QString::number(width, 'f', 1).toStdString() + " px;";
      }
      EXPECT_EQ(wide, "") << "the page is wider than its view of " << web->viewport()->width() << " px";
      web->setFont(font);
      browser->Close();
      ProcessQueued();
    }
  }
}

}  // namespace
}  // namespace app_test
