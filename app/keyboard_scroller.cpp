#include "app/keyboard_scroller.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {

// The spacer stands last in the scroll box's column.
void KeepLast(QWidget* spacer) {
  QWidget* content = spacer->parentWidget();
  auto* box = content != nullptr ? qobject_cast<QBoxLayout*>(content->layout()) : nullptr;
  if (box == nullptr || box->indexOf(spacer) == box->count() - 1) return;
  box->removeWidget(spacer);
  box->addWidget(spacer);
}

}  // namespace

CKeyboardScroller::~CKeyboardScroller() {
  for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
}

void CKeyboardScroller::Attach(QWidget* owner, QScrollArea* box, QWidget* room) {
  active = false;
  form = owner;
  scrollBox = box;
  for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
  connections_.clear();
  QInputMethod* im = QGuiApplication::inputMethod();
  connections_.push_back(QObject::connect(im, &QInputMethod::visibleChanged, form, [this] { FollowInputMethod(); }));
  connections_.push_back(
      QObject::connect(im, &QInputMethod::keyboardRectangleChanged, form, [this] { FollowInputMethod(); }));
  if (room == nullptr) {
    QWidget* content = scrollBox->widget();
    room = new QWidget(content);
    room->setObjectName("keyboardSpacer");
    room->setFixedHeight(0);
    if (QLayout* layout = content->layout()) layout->addWidget(room);
  }
  spacer = room;
}

void CKeyboardScroller::FollowInputMethod() {
  QInputMethod* im = QGuiApplication::inputMethod();
  const QRect bounds = im->keyboardRectangle().toAlignedRect();
  if (!im->isVisible())
    OnKeyboardHidden(im, false, bounds);
  else if (!bounds.isEmpty() && form->isVisible())  // shown once the keyboard knows its place
    OnKeyboardShown(im, true, bounds);
}

void CKeyboardScroller::OnKeyboardShown(QObject* sender, bool visible, const QRect& bounds) {
  (void)sender;
  (void)visible;
  if (active) return;
  active = true;
  KeepLast(spacer);
  // Where the keyboard starts, in the form's client coordinates. The input method measures from
  // the top of the screen's work area (Qt's virtual keyboard panel covers the work area), so the
  // work area's top is added to a screen position.
  const QScreen* screen = form->screen();
  const int workTop = screen != nullptr ? screen->availableGeometry().top() : 0;
  const QRect keyboard = bounds.normalized();  // its top edge, whichever way the corners are given
  const int keyboardTop = form->mapFromGlobal(keyboard.topLeft()).y() + workTop;
  const int boxBottom = form->mapFromGlobal(scrollBox->mapToGlobal(QPoint(0, scrollBox->height()))).y();
  spacer->setFixedHeight(std::max(0, boxBottom - keyboardTop));
  QWidget* focused = form->window()->focusWidget();
  if (focused == nullptr || !form->isAncestorOf(focused)) return;
  QScrollBar* bar = scrollBox->verticalScrollBar();
  const int focusedBottom = focused->mapTo(form, QPoint(0, focused->height())).y() + bar->value();
  // The page grows by the spacer first, so that it can scroll that far.
  QCoreApplication::processEvents();
  if (QLayout* column = scrollBox->widget()->layout()) column->activate();
  QEvent grown(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(scrollBox, &grown);
  bar->setValue(focusedBottom - keyboardTop);
}

void CKeyboardScroller::OnKeyboardHidden(QObject* sender, bool visible, const QRect& bounds) {
  (void)sender;
  (void)visible;
  (void)bounds;
  if (!active) return;
  active = false;
  spacer->setFixedHeight(0);
}
