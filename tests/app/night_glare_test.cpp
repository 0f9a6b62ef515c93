// The night style holds no glare: toasts, message boxes of each kind, the error band and the frame
// of a field at fault, the footer's message line, selected text, the text cursor and the focus
// frame of an input, all pictured at night and measured pixel by pixel (tests/app/glare.h). What a
// case judges must be drawn: its text or icon in the night's red, its band in a red fill where
// the same state by day has its fill.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/form_style.h"
#include "app/forms/err_num_box.h"
#include "app/forms/toaster.h"
#include "app/message_dlg.h"
#include "app/night_manager.h"
#include "services/kvstore.h"
#include "tests/app/app_fixture.h"
#include "tests/app/glare.h"

namespace app_test {
namespace {

// A state pictured: the picture, the area where the night's red must show (a text, an icon) and the
// band the state draws behind its text, if it has one (null: none).
struct Shown {
  QImage picture;
  QRect red;
  QRect band = {};
};

class NightGlare : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    flashTime_ = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // a text cursor that never blinks: one picture, always the same
    form_ = std::make_unique<PlainForm>("main");
    StartWith(form_.get());
    window_->activateWindow();
    CKVStore(true).SetInt("night_mode", 1);  // a change of the form stack keeps the night
    CNightManager::Instance()->Apply(true);
    ProcessQueued();
  }
  void TearDown() override {
    plat::qt::DialogService::Set(&dialogs_);
    CNightManager::Instance()->Apply(false);
    toaster_.reset();
    form_.reset();
    QApplication::setCursorFlashTime(flashTime_);
    WindowTest::TearDown();
  }
  // The message box now open over the window.
  static QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) return box;
    return nullptr;
  }
  // The picture of a message box, with its icon's place: Qt's label of the icon, found by the
  // name Qt gives it. No picture where the label is not found.
  static Shown PictureOfBox(QMessageBox* box) {
    const auto* icon = box->findChild<QLabel*>("qt_msgboxex_icon_label");
    if (icon == nullptr) {
      ADD_FAILURE() << "the message box has no label qt_msgboxex_icon_label for its icon";
      return {};
    }
    return {box->grab().toImage(), icon->geometry()};
  }
  // The picture of the message box now open, as PictureOfBox; the box is closed.
  static Shown PictureOfOpenBox() {
    ProcessQueued();
    QMessageBox* box = OpenBox();
    if (box == nullptr) return {};
    Shown shot = PictureOfBox(box);
    box->done(0);
    return shot;
  }
  // A fresh, empty layer over the whole form for the widgets of one state.
  void NewScene() {
    delete scene_;
    scene_ = new QWidget(form_.get());
    scene_->setGeometry(form_->rect());
    scene_->show();
  }
  // A widget's place on the form.
  QRect OnForm(const QWidget* widget) const { return {widget->mapTo(form_.get(), QPoint(0, 0)), widget->size()}; }
  // A named line of text (a frame holding one named label) in the look of one of the forms' sheets,
  // pictured with the form: the error band of the shooting forms, the footer's message line. The
  // line is the band; the label's place is where the red must show.
  Shown StyledLine(const char* frame, const char* label, const char* text, const char* sheet, const QRect& at) {
    auto* line = new QFrame(scene_);
    line->setObjectName(frame);
    auto* words = new QLabel(text, line);
    words->setObjectName(label);
    (new QVBoxLayout(line))->addWidget(words);
    FollowDayNightSheet(scene_, sheet);
    line->setGeometry(at);
    line->show();
    ProcessQueued();
    return {form_->grab().toImage(), OnForm(words), line->geometry()};
  }
  // A number box of the shooting forms, focused, its text selected as the forms select it on entry:
  // from the end back to the start. Its line edit.
  static QLineEdit* FocusedNumberBox(QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setGeometry(20, 200, 200, 42);
    box->setValue(30);
    box->show();
    box->setFocus();
    box->selectAll();
    return box->findChild<QLineEdit*>();
  }
  // An editable drop-down list, focused, its text selected as a number box's.
  static QLineEdit* FocusedEditableList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setEditable(true);
    list->addItems({"TRACKER-1234", "TRACKER-5678"});
    list->setGeometry(20, 200, 200, 42);
    list->show();
    list->setFocus();
    QLineEdit* edit = list->lineEdit();
    edit->setSelection(static_cast<int>(edit->text().size()), -static_cast<int>(edit->text().size()));
    return edit;
  }
  // A line edit on the form, with text.
  QLineEdit* AddEdit(const QString& text) {
    if (scene_ == nullptr) NewScene();
    auto* edit = new QLineEdit(text, scene_);
    edit->setGeometry(20, 40, 200, 36);
    edit->show();
    return edit;
  }

  std::unique_ptr<PlainForm> form_;
  std::unique_ptr<TToaster> toaster_;
  QWidget* scene_ = nullptr;  // owned by the form
  int flashTime_ = 0;
};

TEST_F(NightGlare, PicturesOfTheNightHoldNoGlaringPixel) {
  struct Case {
    const char* state;
    // Shows the state; returns the picture, the area where the night's red must show (the text,
    // the icon) and the band the state draws, if it has one.
    std::function<Shown()> show;
  } cases[] = {
      {"a toast on a form",
       [this] {
         toaster_ = std::make_unique<TToaster>(&fm_);
         toaster_->ShowText("Communication error");
         Advance(TToaster::kFadeMs);  // fully faded in
         Shown shot{form_->grab().toImage(), toaster_->Label()->geometry().translated(toaster_->Band()->pos()),
                    OnForm(toaster_->Band())};
         toaster_.reset();
         return shot;
       }},
      {"an information box (the location check)",
       [] {
         plat::qt::DialogService::Set(nullptr);  // the window's own message box
         MessageDlgX_Proceed("Astrophotography",
                             "Astrophotography requires location to be set. Please check location settings.", "OK",
                             "", {});
         return PictureOfOpenBox();
       }},
      {"a question box (a task in progress)",
       [] {
         plat::qt::DialogService::Set(nullptr);
         MessageDlgX_Proceed("Astrophotography", "Astrophotography is in progress. Stop?", "Stop", "Cancel", {});
         return PictureOfOpenBox();
       }},
      {"a warning box",
       [this] {
         QMessageBox box(QMessageBox::Warning, "Lumivor", "Communication error", QMessageBox::Ok, window_.get());
         box.open();
         ProcessQueued();
         return PictureOfBox(&box);
       }},
      {"the error band of a shooting form",
       [this] {
         return StyledLine("Rectangle1", "lbError", "Speed exceeds the tracker's limit.", "params", {0, 100, 320, 60});
       }},
      {"the frame of a shooting form's field at fault",
       [this] {
         auto* field = new Tfr_ErrNumBox(scene_);
         field->setGeometry(20, 200, 200, 42);
         field->numbox()->setValue(720);
         field->rectErr()->setVisible(true);
         field->show();
         FollowDayNightSheet(scene_, "params");
         ProcessQueued();
         // The frame: the band of it above the number box.
         const QRect frame(OnForm(field->rectErr()).topLeft(),
                           QSize(field->rectErr()->width(), field->numbox()->y() - field->rectErr()->y()));
         return Shown{form_->grab().toImage(), OnForm(field->numbox()), frame};
       }},
      {"the footer's message line",
       [this] { return StyledLine("tbMessage", "lbMessage", "Photo 12 of 240", "footer", {0, 500, 320, 40}); }},
      {"selected text in a focused line edit",
       [this] {
         QLineEdit* edit = AddEdit("TRACKER-1234");
         window_->activateWindow();  // back from the message boxes: the field takes the focus
         edit->setFocus();
         edit->selectAll();
         ProcessQueued();
         EXPECT_TRUE(edit->hasFocus()) << "the text cursor shows";
         // The selection: from its anchor (the start) to the cursor (the end), as high as the cursor.
         const QRect anchor = edit->inputMethodQuery(Qt::ImAnchorRectangle).toRect();
         const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
         const QRect selection(QPoint(anchor.left() + 1, cursor.top()), QPoint(cursor.left() - 1, cursor.bottom()));
         return Shown{form_->grab().toImage(), edit->geometry(), selection.translated(edit->pos())};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    NewScene();
    const Shown night = c.show();
    ASSERT_FALSE(night.picture.isNull());
    const GlareCount glare = CountGlare(night.picture);
    EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
    EXPECT_GT(RedPixels(night.picture, night.red), 20) << "shown in the night's red";
    if (night.band.isNull()) continue;
    // The band judged is there at night: a red fill where the same state by day has its fill.
    CNightManager::Instance()->Apply(false);
    NewScene();
    const Shown day = c.show();
    CNightManager::Instance()->Apply(true);
    ProcessQueued();
    EXPECT_EQ(NightBandMissing(day.picture, night.picture, night.band), "") << "the band is drawn at night";
  }
}

// The shooting forms mark an error in red by day: the band under the header, the frame behind a
// number box, the exposure's frame. At night each still shows, in a red darker than the text.
TEST_F(NightGlare, ErrorMarksOfTheShootingFormsShowAtNight) {
  for (const char* mark : {"Rectangle1", "rectErr", "Rect_t_exposure"}) {
    SCOPED_TRACE(mark);
    NewScene();
    auto* frame = new QFrame(scene_);
    frame->setObjectName(mark);
    frame->setGeometry(20, 100, 200, 48);
    frame->show();
    FollowDayNightSheet(scene_, "params");
    ProcessQueued();
    const QImage picture = form_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = picture.pixel(10, 10);
    const QRgb inside = picture.pixel(frame->geometry().center());
    EXPECT_NE(inside, background) << "the mark shows";
    EXPECT_GT(qRed(inside), 2 * std::max(qGreen(inside), qBlue(inside))) << "in red";
    EXPECT_LT(qRed(inside), 150) << "darker than the text";
    const GlareCount glare = CountGlare(picture);
    EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
  }
}

TEST_F(NightGlare, TextCursorIsDrawnInTheNightsRed) {
  QLineEdit* edit = AddEdit("Home");
  edit->setFocus();
  edit->setCursorPosition(2);
  ProcessQueued();
  ASSERT_TRUE(edit->hasFocus());
  const QImage picture = edit->grab().toImage();
  const GlareCount glare = CountGlare(picture);
  EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
  // The cursor: a column of red between "Ho" and "me", where no letter is.
  const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  ASSERT_TRUE(cursor.isValid());
  const QRect column(cursor.center().x(), cursor.top(), 2, cursor.height());
  EXPECT_GE(RedPixels(picture, column), cursor.height() / 2) << "the cursor shows";
}

// Qt draws a field's text cursor by inverting what lies under it, over a selection as well: on the
// night's dark-red selection a light cyan line. Where a field's text is selected, at night no cursor
// shows, whether the field was built at night or by day and then switched. By day Qt's cursor shows
// in the same state, so it is on for the night picture too (the fixture's flash time of 0 keeps it
// on, without a blink).
TEST_F(NightGlare, SelectedTextOfAFocusedFieldHoldsNoCursorAtNight) {
  struct Case {
    const char* field;
    bool builtAtNight;
    // Builds the field on the scene and gives it the focus; returns the line edit that shows its text.
    std::function<QLineEdit*(QWidget*)> focus;
  } cases[] = {
      {"number box, built at night", true, FocusedNumberBox},
      {"number box, built by day", false, FocusedNumberBox},
      {"editable drop-down list, built at night", true, FocusedEditableList},
      {"editable drop-down list, built by day", false, FocusedEditableList},
  };
  // A picture of the form, with the places in it of the cursor's column and of the selection
  // (right of the cursor, up to the end of the text, as high as the cursor).
  struct Picture {
    QImage image;
    int column;
    QRect selection;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    CNightManager::Instance()->Apply(c.builtAtNight);
    ProcessQueued();
    NewScene();
    FollowDayNightSheet(scene_, "params");
    window_->activateWindow();
    QLineEdit* edit = c.focus(scene_);
    ProcessQueued();
    const auto picture = [&] {
      EXPECT_TRUE(edit->hasFocus());
      EXPECT_EQ(edit->selectedText(), edit->text()) << "the whole text is selected";
      EXPECT_EQ(edit->cursorPosition(), 0) << "the cursor at the selection's start";
      const QPoint origin = edit->mapTo(form_.get(), QPoint(0, 0));
      const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(origin);
      const QRect anchor = edit->inputMethodQuery(Qt::ImAnchorRectangle).toRect().translated(origin);
      const int column = cursor.left() + 5;  // Qt's cursor rectangle reaches 5 pixels left of the cursor
      return Picture{form_->grab().toImage().convertToFormat(QImage::Format_RGB32), column,
                     QRect(QPoint(column + 1, cursor.top()), QPoint(anchor.left() + 4, cursor.bottom()))};
    };
    const Picture first = picture();
    CNightManager::Instance()->Apply(!c.builtAtNight);  // the field switched
    ProcessQueued();
    const Picture second = picture();
    const Picture& night = c.builtAtNight ? first : second;
    const Picture& day = c.builtAtNight ? second : first;

    const GlareCount glare = CountGlare(night.image);
    EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
    const BandFill selected = FillOf(night.image, night.selection);
    EXPECT_TRUE(IsNightFill(selected.colour) && 2 * static_cast<int>(selected.rows.size()) >= night.selection.height())
        << "the selection is drawn at night, in the night's red: " << QColor(selected.colour).name().toStdString();
    // By day, Qt's cursor: the selection's fill inverted, in the cursor's column.
    const BandFill byDay = FillOf(day.image, day.selection);
    int inverted = 0;
    for (int y : byDay.rows) inverted += (day.image.pixel(day.column, y) & RGB_MASK) == (~byDay.colour & RGB_MASK);
    EXPECT_GE(2 * inverted, static_cast<int>(byDay.rows.size())) << "Qt's cursor shows by day";
    EXPECT_FALSE(byDay.rows.empty()) << "the selection is drawn by day";
  }
}

TEST_F(NightGlare, FocusedInputShowsAFrame) {
  struct Case {
    const char* input;
    std::function<QWidget*(QWidget*)> make;
  } cases[] = {
      {"line edit", [](QWidget* parent) { return new QLineEdit("12345678", parent); }},
      {"spin box",
       [](QWidget* parent) {
         auto* spin = new QDoubleSpinBox(parent);
         spin->setValue(30);
         return spin;
       }},
      {"drop-down list",
       [](QWidget* parent) {
         auto* list = new QComboBox(parent);
         list->addItems({"WPA2", "WPA3"});
         return list;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    QWidget* input = c.make(form_.get());
    input->setGeometry(20, 200, 200, 40);
    input->show();
    input->clearFocus();
    ProcessQueued();
    // The frame: a band two pixels deep along the input's edges (inside it, text and cursor).
    const auto frame = [input] {
      QImage image = input->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QImage inner = image.copy(image.rect().adjusted(2, 2, -2, -2));
      QImage ring = image;
      for (int y = 0; y < inner.height(); ++y)
        for (int x = 0; x < inner.width(); ++x) ring.setPixel(x + 2, y + 2, 0);
      return ring;
    };
    const QImage unfocused = frame();
    input->setFocus();
    ProcessQueued();
    ASSERT_TRUE(input->hasFocus());
    const QImage focused = frame();
    EXPECT_TRUE(focused != unfocused) << "the frame changes with the focus";
    const GlareCount glare = CountGlare(focused);
    EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
    delete input;
  }
}

// A view whose page is taller and wider than itself shows both scroll bars and the corner where
// they meet: a scroll area (the forms' own) and a text view (the help's). At night each bar keeps to
// the night's reds, its handle (the part the thumb drags) drawn in a red fill that stands out from
// its groove.
TEST_F(NightGlare, ScrollBarsOfEitherOrientationAreDrawnInTheNightsReds) {
  struct Case {
    const char* view;
    std::function<QAbstractScrollArea*(QWidget*)> make;
  } cases[] = {
      {"a scroll area",
       [](QWidget* parent) {
         auto* view = new QScrollArea(parent);
         auto* page = new QLabel("Mount the tracker on a sturdy tripod");
         page->setFixedSize(900, 1200);
         view->setWidget(page);
         return view;
       }},
      {"a text view",
       [](QWidget* parent) {
         auto* view = new QTextBrowser(parent);
         view->setLineWrapMode(QTextEdit::NoWrap);
         QString text;
         for (int i = 0; i < 60; ++i) text += "Mount the tracker on a sturdy tripod and level it before you start.\n";
         view->setPlainText(text);
         return view;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    NewScene();
    QAbstractScrollArea* view = c.make(scene_);
    view->setGeometry(10, 40, 300, 400);
    view->show();
    ProcessQueued();
    const QImage picture = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const GlareCount glare = CountGlare(picture);
    EXPECT_EQ(glare.pixels, 0) << DescribeGlare(glare);
    for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
      SCOPED_TRACE(bar->orientation() == Qt::Horizontal ? "the horizontal bar" : "the vertical bar");
      ASSERT_TRUE(bar->isVisible());
      QStyleOptionSlider option;
      option.initFrom(bar);
      option.orientation = bar->orientation();
      if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
      option.minimum = bar->minimum();
      option.maximum = bar->maximum();
      option.sliderPosition = option.sliderValue = bar->value();
      option.pageStep = bar->pageStep();
      option.singleStep = bar->singleStep();
      const QRect handle =
          bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
      ASSERT_GT(handle.width(), 4);
      ASSERT_GT(handle.height(), 4);
      const QPoint inView = bar->mapTo(view, QPoint(0, 0));
      const QRgb grip = picture.pixel(handle.center() + inView);
      // The groove: the bar's far end, away from the handle at the bar's start.
      const QRgb groove = picture.pixel(QPoint(bar->width() - 3, bar->height() - 3) + inView);
      EXPECT_TRUE(IsNightFill(grip)) << "the handle is filled with " << QColor(grip).name().toStdString();
      EXPECT_NE(grip, groove) << "the handle stands out from its groove";
    }
  }
}

}  // namespace
}  // namespace app_test
