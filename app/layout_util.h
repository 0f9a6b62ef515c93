// Small layout helpers the forms share: a row shown or hidden just below another row of a
// top-to-bottom layout, a control kept to the left, the number keyboard hint on an edit, the
// wheel kept for the page in a scrolling form, and a header title, a check box's text and a
// button's text that fit in every language. UI thread only.
#pragma once

#include <QFont>
#include <QPushButton>

class QCheckBox;
class QLabel;
class QScrollArea;
class QWidget;
class QLineEdit;

// Moves control right below anchor in their common box layout (to the top for a null anchor)
// and shows or hides it. With resizeParent the parent's height follows a change of visibility
// (a parent without a layout grows or shrinks by the control's height and margins).
void ShowBelow(QWidget* control, QWidget* anchor, bool visible, bool resizeParent);
// Keeps the control at the left of its row (the forms' Back buttons).
void SetAlignLeft(QWidget* control);
// Asks an on-screen keyboard for numbers and punctuation.
void SetNumericKeyboard(QLineEdit* edit);

// Drop-down lists and number boxes inside the scroll box take the mouse wheel only while they
// have the focus (a click or Tab gives it, the wheel does not); otherwise the wheel scrolls the
// page, so that scrolling over a form never changes a value by itself.
void KeepWheelForPage(QScrollArea* scrollBox);

// The smallest size a fitted title shrinks to.
constexpr double kMinTitlePointSize = 7.0;
// Makes a header title fit the room its layout leaves it, in every language: the label takes no
// width of its own (the buttons beside it keep theirs), wraps between words, and its font
// shrinks from the designed size, down to kMinTitlePointSize, until the text fits the label's
// width in at most two lines. It follows the label's text and width from then on; a second call
// changes nothing.
void FitTitle(QLabel* title);
// The same for a check box's one-line text beside its box: the box takes the width its row
// leaves it and the text shrinks until it fits there.
void FitCheckText(QCheckBox* check);
// A push button whose one-line text fits inside its frame and padding, which the night style
// makes narrower than the day's: it asks its layout for the room its text takes at the designed
// font, and when it is given less (buttons sharing a row of a fixed width) its text shrinks, down
// to kMinTitlePointSize, until it fits. What it asks never depends on the shrunk text, so the same
// text in the same style always comes out the same. The designed font is the one set on it (the
// form's design), not a style sheet's. A form's .ui promotes a QPushButton to it.
class CFitButton : public QPushButton {
 public:
  explicit CFitButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Fit();

  QFont design_;
  bool fitting_ = false;  // the font being set is the fitted one, not a new design
  // What the shown font was fitted to.
  QString fittedText_;
  int fittedRoom_ = -1;
  QFont fittedDesign_;
};
// FitTitle for the form's header title: its label named "HeaderLabel" or "LbTitle" (the forms'
// designs), when it has one.
void FitFormTitle(QWidget* form);
