// Toasts on the current form, faded on the test clock, the proceed-or-cancel question through
// the replaceable dialog service, and the frame of the window's own message box.
#include <gtest/gtest.h>

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/forms/toaster.h"
#include "app/message_dlg.h"
#include "app/night_manager.h"
#include "platform/std/translator.h"
#include "services/kvstore.h"
#include "tests/app/app_fixture.h"
#include "tests/app/glare.h"

namespace app_test {
namespace {

class Toast : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window_->resize(320, 600);
    StartWith(&main_);
    toaster_ = std::make_unique<TToaster>(&fm_);
  }
  void TearDown() override {
    toaster_.reset();
    WindowTest::TearDown();
  }
  double Opacity() const {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(toaster_->Band()->graphicsEffect());
    return effect->opacity();
  }
  PlainForm main_{"main"}, other_{"other"};
  std::unique_ptr<TToaster> toaster_;
};

TEST_F(Toast, BandCentredNearTheBottomOfTheCurrentForm) {
  ASSERT_EQ(main_.size(), QSize(320, 600));
  toaster_->ShowText("Location Updated");
  QFrame* band = main_.findChild<QFrame*>("ToastRect");
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->width(), 252);
  EXPECT_EQ(band->x(), 34);
  EXPECT_NEAR(band->y() + band->height() / 2.0, 510, 1);
  EXPECT_EQ(toaster_->Label()->text(), "Location Updated");
  EXPECT_GE(band->height(), toaster_->Label()->sizeHint().height());
}

TEST_F(Toast, FadesInHoldsAndFadesOutOnTheClock) {
  toaster_->ShowText("Communication error");
  EXPECT_DOUBLE_EQ(Opacity(), 0.0);
  Advance(1000);
  EXPECT_NEAR(Opacity(), 0.99, 1e-6);
  Advance(2000);
  EXPECT_NEAR(Opacity(), 0.99, 1e-6);
  EXPECT_TRUE(toaster_->Showing());
  Advance(500);
  EXPECT_LT(Opacity(), 0.99);
  EXPECT_TRUE(toaster_->Showing());
  Advance(500);
  EXPECT_FALSE(toaster_->Showing());
  EXPECT_EQ(main_.findChild<QFrame*>("ToastRect"), nullptr);
}

TEST_F(Toast, TranslatedAndReplacedByTheNextToast) {
  auto table = std::make_shared<plat::Translator::Table>(plat::Translator::Table{{"Failed to run task", "Aufgabe fehlgeschlagen"}});
  plat::Translator::Instance().SetLanguage("de", table);
  toaster_->ShowText("Communication error");
  Advance(1500);
  toaster_->ShowText("Failed to run task");
  plat::Translator::Instance().SetLanguage("en", nullptr);
  EXPECT_EQ(toaster_->Label()->text(), "Aufgabe fehlgeschlagen");
  EXPECT_DOUBLE_EQ(Opacity(), 0.0);  // from the beginning
  Advance(3999);
  EXPECT_TRUE(toaster_->Showing());
  Advance(1);
  EXPECT_FALSE(toaster_->Showing());
}

TEST_F(Toast, OpeningOrClosingAFormTakesTheBandAwayAtOnce) {
  toaster_->ShowText("Location Updated");
  fm_.Show(&other_);
  EXPECT_FALSE(toaster_->Showing());
  EXPECT_EQ(other_.findChild<QFrame*>("ToastRect"), nullptr);
  toaster_->ShowText("Location Updated");
  EXPECT_NE(other_.findChild<QFrame*>("ToastRect"), nullptr);
  other_.Close();
  EXPECT_FALSE(toaster_->Showing());
  Advance(5000);  // nothing left to finish
  EXPECT_FALSE(toaster_->Showing());
}

TEST_F(Toast, NoCurrentFormNoToast) {
  CFormsMan empty;
  TToaster t(&empty);
  t.ShowText("Communication error");
  EXPECT_FALSE(t.Showing());
}

TEST_F(SettingsTest, ProceedDialogButtonsAndResults) {
  struct Case {
    const char* cancelCaption;
    int answer;
    bool twoButtons;
  } cases[] = {{"", plat::qt::kResultOk, false}, {"Cancel", plat::qt::kResultCancel, true}, {"Cancel", plat::qt::kResultOk, true}};
  for (const Case& c : cases) {
    dialogs_.Clear();
    dialogs_.SetNextAnswer(c.answer);
    std::vector<int> results;
    MessageDlgX_Proceed("Astrophotography", "Please check location settings.", "OK", c.cancelCaption,
                        [&](int r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()) << "answered later, not inside the call";
    ProcessQueued();
    EXPECT_EQ(results, std::vector<int>{c.answer});
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    EXPECT_EQ(dialogs_.Requests()[0].twoButtons, c.twoButtons);
    EXPECT_EQ(dialogs_.Requests()[0].text, "Please check location settings.");
  }
}

TEST_F(SettingsTest, WindowDialogIsAMessageBoxWithCancelAsDefault) {
  plat::qt::DialogService::Set(nullptr);  // the window's own service
  QWidget parent;
  parent.show();
  parent.activateWindow();
  std::vector<int> results;
  plat::qt::DialogService::Instance().MessageDialog("Stop?", true, [&](int r) { results.push_back(r); });
  auto* box = parent.findChild<QMessageBox*>("messageDialog");
  if (box == nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w)) box = b;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
  EXPECT_TRUE(results.empty());
  box->button(QMessageBox::Cancel)->click();
  ProcessQueued();
  EXPECT_EQ(results, std::vector<int>{plat::qt::kResultCancel});
  plat::qt::DialogService::Set(&dialogs_);
}

// The window's own message box over the main window, by day or at night.
class MessageBoxFrame : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartWith(&main_);
    window_->activateWindow();
    plat::qt::DialogService::Set(nullptr);
  }
  void TearDown() override {
    plat::qt::DialogService::Set(&dialogs_);
    CNightManager::Instance()->Apply(false);
    WindowTest::TearDown();
  }
  static QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) return box;
    return nullptr;
  }
  PlainForm main_{"main"};
};

// The colour that covers most of a picture: a box's own background.
QRgb MostOf(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  QRgb most = 0;
  int mostCount = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > mostCount) {
      most = it.key();
      mostCount = it.value();
    }
  return most;
}

// The largest difference of one colour channel.
int Difference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// With no window manager to frame it, the box would show its text and buttons straight on the
// form's own background and nothing would tell where it ends. Its outermost pixels differ clearly
// from its background all round, by day and at night, at night in red and without glare.
TEST_F(MessageBoxFrame, OuterRingStandsOutOnEverySideByDayAndAtNight) {
  for (const bool night : {false, true}) {
    SCOPED_TRACE(night ? "at night" : "by day");
    CKVStore(true).SetInt("night_mode", night ? 1 : 0);
    CNightManager::Instance()->Apply(night);
    ProcessQueued();
    MessageDlgX_Proceed("Astrophotography",
                        "Astrophotography requires location to be set. Please check location settings.", "OK", "", {});
    ProcessQueued();
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), window_.get()) << "over the main window";
    const QImage picture = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = MostOf(picture);
    const int right = picture.width() - 1, bottom = picture.height() - 1;
    const struct {
      const char* side;
      QPoint from, step;
      int length;
    } sides[] = {{"top", {0, 0}, {1, 0}, picture.width()},
                 {"bottom", {0, bottom}, {1, 0}, picture.width()},
                 {"left", {0, 0}, {0, 1}, picture.height()},
                 {"right", {right, 0}, {0, 1}, picture.height()}};
    for (const auto& s : sides) {
      int plain = 0, notRed = 0;
      for (int i = 0; i < s.length; ++i) {
        const QRgb p = picture.pixel(s.from + i * s.step);
        if (Difference(p, background) < 48) ++plain;
        if (night && (qRed(p) < qGreen(p) + 40 || qRed(p) < qBlue(p) + 40)) ++notRed;
      }
      EXPECT_EQ(plain, 0) << s.side << ": pixels like the background " << QColor(background).name().toStdString();
      EXPECT_EQ(notRed, 0) << s.side << ": pixels not in the night's red";
    }
    if (night) {
      const GlareCount glare = CountGlare(picture);
      EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
    }
    box->button(QMessageBox::Ok)->click();
    ProcessQueued();
  }
}

}  // namespace
}  // namespace app_test
