#include "app/layout_util.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace {

QBoxLayout* BoxLayoutOf(QWidget* control) {
  QWidget* parent = control->parentWidget();
  return parent != nullptr ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr;
}

// Keeps a title's font at the largest size, from its designed one down, at which the text fits.
class TitleFitter : public QObject {
 public:
  explicit TitleFitter(QLabel* label) : QObject(label), label_(label), design_(label->font()) {
    label_->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A paint follows every change of the text, which has no signal of its own.
    if (watched == label_ && (event->type() == QEvent::Resize || event->type() == QEvent::Paint)) Fit();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Fit() {
    const QString text = label_->text();
    const int width = label_->contentsRect().width() - 2 * label_->margin();
    if (width <= 0 || (text == text_ && width == width_)) return;
    text_ = text;
    width_ = width;
    QFont font = design_;
    for (double size = design_.pointSizeF(); size > kMinTitlePointSize; size -= 0.5) {
      font.setPointSizeF(size);
      if (Fits(font, text, width)) break;
    }
    if (font.pointSizeF() < kMinTitlePointSize) font.setPointSizeF(kMinTitlePointSize);
    if (font != label_->font()) label_->setFont(font);
  }
  static bool Fits(const QFont& font, const QString& text, int width) {
    const QFontMetricsF metrics(font);
    const QRectF extent = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text);
    return extent.width() <= width && extent.height() <= 2 * metrics.lineSpacing() + 1;
  }

  QLabel* label_;
  QFont design_;
  QString text_;
  int width_ = -1;
};

}  // namespace

void FitTitle(QLabel* title) {
  if (title == nullptr || title->findChild<TitleFitter*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
  QSizePolicy policy = title->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  title->setSizePolicy(policy);
  title->setWordWrap(true);
  new TitleFitter(title);
}

void FitFormTitle(QWidget* form) {
  for (const char* name : {"HeaderLabel", "LbTitle"})
    if (auto* title = form->findChild<QLabel*>(name)) {
      FitTitle(title);
      return;
    }
}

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
