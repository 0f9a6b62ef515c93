// Small layout helpers the forms share: a row shown or hidden just below another row of a
// top-to-bottom layout, a control kept to the left, and the number keyboard hint on an edit.
// UI thread only.
#pragma once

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
