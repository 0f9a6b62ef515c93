// The on-screen keyboard scroller: the spacer makes the room the keyboard covers of the scroll
// box, the focused control's bottom edge lands on the keyboard's top edge, a second shown event
// does nothing and the hidden event gives the room back. Then its wiring to the input method,
// through an input context of the test's own, on a plain form and on the forms that carry one.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/keyboard_scroller.h"
#include "tests/app/app_fixture.h"

#ifdef LUMI_TEST_INPUT_CONTEXT
#include <QtGui/private/qinputmethod_p.h>
#include <qpa/qplatforminputcontext.h>

#include "app/forms/params_ap.h"
#include "app/forms/params_reglong.h"
#include "app/forms/settings.h"
#include "app/forms/wifi_config.h"
#include "tests/app/params_fixture.h"
#endif

namespace app_test {
namespace {

constexpr int kRows = 15;
constexpr int kRowHeight = 40;
constexpr int kKeyboardHeight = 260;

// A form of a 50-high header, a scroll box of 15 edits 40 high each, and a 50-high footer.
class ScrollForm : public PlainForm {
 public:
  ScrollForm() : PlainForm("scrollForm") {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QLabel("header");
    header->setFixedHeight(50);
    column->addWidget(header);
    box = new QScrollArea;
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(true);
    auto* content = new QWidget;
    rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < kRows; ++i) {
      edits.push_back(new QLineEdit);
      edits.back()->setFixedHeight(kRowHeight);
      rows->addWidget(edits.back());
    }
    rows->addStretch();
    box->setWidget(content);
    column->addWidget(box, 1);
    auto* footer = new QLabel("footer");
    footer->setFixedHeight(50);
    column->addWidget(footer);
  }
  QScrollArea* box = nullptr;
  QVBoxLayout* rows = nullptr;
  std::vector<QLineEdit*> edits;
};

// The bottom edge of a control, in the form's coordinates.
int BottomIn(QWidget* form, QWidget* control) { return control->mapTo(form, QPoint(0, control->height())).y(); }

// A keyboard whose top edge lies at y of the form, as the input method gives it (screen
// coordinates counted from the top of the work area).
QRect KeyboardAt(QWidget* form, int y) {
  const QPoint at = form->mapToGlobal(QPoint(0, y)) - QPoint(0, form->screen()->availableGeometry().top());
  return {at, QSize(form->width(), kKeyboardHeight)};
}

class KeyboardScroller : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    form_ = std::make_unique<ScrollForm>();
    StartWith(form_.get());
    scroller_.Attach(form_.get(), form_->box);
    ProcessQueued();
    ASSERT_NE(scroller_.spacer, nullptr);
    boxTop_ = form_->box->mapTo(form_.get(), QPoint(0, 0)).y();
    boxBottom_ = BottomIn(form_.get(), form_->box);
    ASSERT_LT(boxBottom_ - boxTop_, kRows * kRowHeight) << "the edits overflow the box";
  }
  void TearDown() override {
    scroller_.OnKeyboardHidden(nullptr, false, {});
    form_.reset();
    WindowTest::TearDown();
  }
  QScrollBar* Bar() const { return form_->box->verticalScrollBar(); }

  std::unique_ptr<ScrollForm> form_;
  CKeyboardScroller scroller_;
  int boxTop_ = 0;
  int boxBottom_ = 0;
};

TEST_F(KeyboardScroller, AttachAddsAnEmptySpacerLastInTheColumn) {
  EXPECT_EQ(scroller_.spacer->height(), 0);
  EXPECT_EQ(form_->rows->indexOf(scroller_.spacer), form_->rows->count() - 1);
  EXPECT_FALSE(scroller_.active);
}

TEST_F(KeyboardScroller, ShownMakesRoomAndBringsTheFocusedControlToTheKeyboardsTopEdge) {
  struct Case {
    const char* what;
    int keyboardFromBoxBottom;  // the keyboard's top edge, above (+) or below (-) the box's bottom
    int focused;                // index of the focused edit, -1 for none
    int spacer;                 // the spacer's height then
    bool bottomOnKeyboard;      // the focused edit's bottom edge lands on the keyboard's top edge
    bool pageAtTop;             // the page stays scrolled to the top
  };
  const Case cases[] = {
      {"last edit under the keyboard", 200, kRows - 1, 200, true, false},
      {"middle edit under the keyboard", 200, 9, 200, true, false},
      {"edit far above the keyboard: the page cannot scroll further up", 200, 0, 200, false, true},
      {"keyboard below the box: no room, but the edit still moves", -10, kRows - 1, 0, true, false},
      {"nothing focused: room, no scroll", 200, -1, 200, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroller_.OnKeyboardHidden(nullptr, false, {});
    Bar()->setValue(0);
    if (QWidget* f = window_->focusWidget()) f->clearFocus();
    QLineEdit* edit = c.focused >= 0 ? form_->edits[c.focused] : nullptr;
    if (edit != nullptr) edit->setFocus();
    const int keyboardTop = boxBottom_ - c.keyboardFromBoxBottom;
    scroller_.OnKeyboardShown(nullptr, true, KeyboardAt(form_.get(), keyboardTop));
    ProcessQueued();
    EXPECT_TRUE(scroller_.active);
    EXPECT_EQ(scroller_.spacer->height(), c.spacer);
    if (c.bottomOnKeyboard) {
      EXPECT_EQ(BottomIn(form_.get(), edit), keyboardTop);
    }
    if (c.pageAtTop) {
      EXPECT_EQ(Bar()->value(), 0);
    }
    if (edit != nullptr) {
      EXPECT_LE(BottomIn(form_.get(), edit), keyboardTop) << "the keyboard covers none of it";
    }
  }
}

TEST_F(KeyboardScroller, SecondShownWithoutAHiddenDoesNothing) {
  form_->edits[kRows - 1]->setFocus();
  scroller_.OnKeyboardShown(nullptr, true, KeyboardAt(form_.get(), boxBottom_ - 200));
  ProcessQueued();
  const int value = Bar()->value();
  form_->edits[10]->setFocus();
  scroller_.OnKeyboardShown(nullptr, true, KeyboardAt(form_.get(), boxBottom_ - 100));
  ProcessQueued();
  EXPECT_EQ(scroller_.spacer->height(), 200);
  EXPECT_EQ(Bar()->value(), value);
}

TEST_F(KeyboardScroller, HiddenGivesTheRoomBackOnceAndTheNextShownActsAgain) {
  form_->edits[kRows - 1]->setFocus();
  scroller_.OnKeyboardShown(nullptr, true, KeyboardAt(form_.get(), boxBottom_ - 200));
  scroller_.OnKeyboardHidden(nullptr, false, {});
  ProcessQueued();
  EXPECT_FALSE(scroller_.active);
  EXPECT_EQ(scroller_.spacer->height(), 0);
  EXPECT_LE(Bar()->value(), Bar()->maximum()) << "the page shrinks back";
  scroller_.OnKeyboardShown(nullptr, true, KeyboardAt(form_.get(), boxBottom_ - 120));
  ProcessQueued();
  EXPECT_TRUE(scroller_.active);
  EXPECT_EQ(scroller_.spacer->height(), 120);
}

TEST_F(KeyboardScroller, SpacerMovesBackToTheFootOfTheColumnBeforeMakingRoom) {
  form_->rows->addWidget(new QLabel("added later"));
  scroller_.OnKeyboardShown(nullptr, true, KeyboardAt(form_.get(), boxBottom_ - 50));
  EXPECT_EQ(form_->rows->indexOf(scroller_.spacer), form_->rows->count() - 1);
}

#ifdef LUMI_TEST_INPUT_CONTEXT

// An on-screen keyboard of the test's own behind the application's input method.
class FakeKeyboard : public QPlatformInputContext {
 public:
  FakeKeyboard() { QInputMethodPrivate::get(QGuiApplication::inputMethod())->testContext = this; }
  ~FakeKeyboard() override {
    Hide();
    QInputMethodPrivate::get(QGuiApplication::inputMethod())->testContext = nullptr;
  }
  bool isValid() const override { return true; }
  QRectF keyboardRect() const override { return rect_; }
  bool isInputPanelVisible() const override { return visible_; }

  // The panel appears first and learns its place after, as a real one may.
  void Show(const QRect& bounds) {
    visible_ = true;
    emitInputPanelVisibleChanged();
    rect_ = bounds;
    emitKeyboardRectChanged();
  }
  void Hide() {
    if (!visible_) return;
    visible_ = false;
    rect_ = QRectF();
    emitInputPanelVisibleChanged();
    emitKeyboardRectChanged();
  }

 private:
  bool visible_ = false;
  QRectF rect_;
};

TEST_F(KeyboardScroller, FollowsTheInputMethodsKeyboardWhileTheFormIsShown) {
  FakeKeyboard keyboard;
  QLineEdit* last = form_->edits[kRows - 1];
  last->setFocus();
  const int keyboardTop = boxBottom_ - 200;
  keyboard.Show(KeyboardAt(form_.get(), keyboardTop));
  ProcessQueued();
  EXPECT_TRUE(QGuiApplication::inputMethod()->isVisible());
  EXPECT_EQ(scroller_.spacer->height(), 200);
  EXPECT_EQ(BottomIn(form_.get(), last), keyboardTop);
  keyboard.Hide();
  ProcessQueued();
  EXPECT_FALSE(scroller_.active);
  EXPECT_EQ(scroller_.spacer->height(), 0);

  form_->hide();
  keyboard.Show(KeyboardAt(form_.get(), keyboardTop));
  ProcessQueued();
  EXPECT_FALSE(scroller_.active) << "a form that is not shown leaves the keyboard alone";
  EXPECT_EQ(scroller_.spacer->height(), 0);
}

// The forms with inputs the keyboard may cover: the lowest input the user can type into is
// focused under the keyboard and ends with its bottom edge on the keyboard's top edge, inside the
// box; the room goes when the keyboard hides.
class FormsKeyboard : public ParamsTest {
 public:
  using ParamsTest::Own;
  using ParamsTest::Show;
};

// The input (an edit, a number box or a list) of the box lowest on the page that is shown and
// enabled.
QWidget* LowestInput(QWidget* form, QScrollArea* box) {
  QWidget* lowest = nullptr;
  QList<QWidget*> inputs;
  for (QLineEdit* e : box->widget()->findChildren<QLineEdit*>())
    if (qobject_cast<QAbstractSpinBox*>(e->parentWidget()) == nullptr) inputs << e;
  for (QAbstractSpinBox* b : box->widget()->findChildren<QAbstractSpinBox*>()) inputs << b;
  for (QComboBox* c : box->widget()->findChildren<QComboBox*>()) inputs << c;  // the settings' only ones
  for (QWidget* w : inputs)
    if (w->isVisible() && w->isEnabled() && (lowest == nullptr || BottomIn(form, w) > BottomIn(form, lowest)))
      lowest = w;
  return lowest;
}

TEST_F(FormsKeyboard, FocusedInputOfEachFormStaysAboveTheKeyboard) {
  struct Case {
    const char* what;
    std::function<plat::qt::FormBase*(FormsKeyboard&)> open;
  };
  const auto timelapse = [](bool regular) {
    return [regular](FormsKeyboard& t) -> plat::qt::FormBase* {
      auto* f = t.Own(std::make_unique<Tf_ParamsRegLong>());
      f->regular = regular;
      f->Open();
      f->findChild<QCheckBox*>("cbSwingRange")->click();  // its number box takes input
      return f;
    };
  };
  const Case cases[] = {
      {"astrophotography",
       [](FormsKeyboard& t) {
         auto* f = t.Own(std::make_unique<Tf_ParamsAP>());
         t.Show(f);
         return f;
       }},
      {"time-lapse, regular", timelapse(true)},
      {"time-lapse, long exposure", timelapse(false)},
      {"settings",
       [](FormsKeyboard& t) {
         auto* f = t.Own(std::make_unique<Tf_Settings>());
         t.Show(f);
         return f;
       }},
      {"Wi-Fi",
       [](FormsKeyboard& t) {
         auto* f = t.Own(std::make_unique<Tf_WifiConfig>());
         f->SetRecord(std::make_unique<WifiConfigRecord>());
         t.Show(f);
         return f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKeyboard keyboard;
    plat::qt::FormBase* form = c.open(*this);
    ProcessQueued();
    auto* box = form->findChild<QScrollArea*>("vsb");
    auto* spacer = form->findChild<QWidget*>("keyboardSpacer");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(spacer, nullptr);
    QWidget* input = LowestInput(form, box);
    ASSERT_NE(input, nullptr);
    input->setFocus();
    // A keyboard over the lower part of the form that covers the input.
    const int keyboardTop = std::min(form->height() - kKeyboardHeight, BottomIn(form, input) - 10);
    keyboard.Show(KeyboardAt(form, keyboardTop));
    ProcessQueued();
    EXPECT_EQ(spacer->height(), BottomIn(form, box) - keyboardTop);
    EXPECT_EQ(BottomIn(form, input), keyboardTop);
    EXPECT_GE(input->mapTo(form, QPoint(0, 0)).y(), box->mapTo(form, QPoint(0, 0)).y()) << "inside the box";
    keyboard.Hide();
    ProcessQueued();
    EXPECT_EQ(spacer->height(), 0);
    BackToHost();
  }
}

#endif  // LUMI_TEST_INPUT_CONTEXT

}  // namespace
}  // namespace app_test
