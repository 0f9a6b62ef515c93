// Toasts on the current form, faded on the test clock, and the proceed-or-cancel question
// through the replaceable dialog service.
#include <gtest/gtest.h>

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/forms/toaster.h"
#include "app/message_dlg.h"
#include "platform/std/translator.h"
#include "tests/app/app_fixture.h"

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

}  // namespace
}  // namespace app_test
