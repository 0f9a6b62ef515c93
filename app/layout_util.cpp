#include "app/layout_util.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QWidget>

namespace {

QBoxLayout* BoxLayoutOf(QWidget* control) {
  QWidget* parent = control->parentWidget();
  return parent != nullptr ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr;
}

}  // namespace

void ShowBelow(QWidget* control, QWidget* anchor, bool visible, bool resizeParent) {
  if (control == nullptr) return;
  if (QBoxLayout* box = BoxLayoutOf(control)) {
    const int at = anchor != nullptr ? box->indexOf(anchor) : -1;
    if (anchor == nullptr || at >= 0) {
      box->removeWidget(control);
      box->insertWidget(anchor == nullptr ? 0 : box->indexOf(anchor) + 1, control);
    }
  }
  const bool wasVisible = !control->isHidden();
  control->setVisible(visible);
  QWidget* parent = control->parentWidget();
  if (parent == nullptr || !resizeParent || visible == wasVisible) return;
  if (parent->layout() != nullptr) {
    parent->layout()->activate();
    parent->adjustSize();
  } else {
    const QMargins m = control->contentsMargins();
    const int step = control->height() + m.top() + m.bottom();
    parent->resize(parent->width(), parent->height() + (visible ? step : -step));
  }
}

void SetAlignLeft(QWidget* control) {
  if (QWidget* parent = control->parentWidget())
    if (QLayout* layout = parent->layout()) layout->setAlignment(control, Qt::AlignLeft);
}

void SetNumericKeyboard(QLineEdit* edit) { edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly); }
