// Keeps the input being typed into above an on-screen keyboard. UI thread only.
#pragma once

#include <QMetaObject>

#include <vector>

class QObject;
class QRect;
class QScrollArea;
class QWidget;

// While the keyboard is shown, a spacer at the foot of the scroll box makes as much room under
// the inputs as the keyboard covers of the box, and the box scrolls the focused control's bottom
// edge to the keyboard's top edge; when the keyboard hides, the spacer gives the room back. The
// keyboard's shown and hidden events come from the application's input method (its visibility
// and keyboard rectangle) while the form is shown. Everything is measured against the form it
// is attached to, on the screen that shows it: a form follows the keyboard only while it is the
// page on show. A form embeds one and attaches it once.
class CKeyboardScroller {
 public:
  CKeyboardScroller() = default;
  CKeyboardScroller(const CKeyboardScroller&) = delete;
  CKeyboardScroller& operator=(const CKeyboardScroller&) = delete;
  ~CKeyboardScroller();

  // Follows the input method for form; without a spacer, an empty one is added last in the
  // scroll box's column.
  void Attach(QWidget* form, QScrollArea* scrollBox, QWidget* spacer = nullptr);
  // The keyboard appeared over bounds: screen coordinates counted from the top of the screen's
  // work area, as the input method gives them. Acts once until it hides again.
  void OnKeyboardShown(QObject* sender, bool visible, const QRect& bounds);
  // The keyboard went away: the spacer is emptied.
  void OnKeyboardHidden(QObject* sender, bool visible, const QRect& bounds);

  QWidget* form = nullptr;
  QScrollArea* scrollBox = nullptr;
  QWidget* spacer = nullptr;
  // The keyboard is being handled as shown.
  bool active = false;

 private:
  // The input method's visibility or keyboard rectangle changed.
  void FollowInputMethod();

  std::vector<QMetaObject::Connection> connections_;
};
