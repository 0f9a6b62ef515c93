#include "app/layout_util.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

namespace {

// Hands the wheel over a control without the focus to the scroll box's page.
class WheelToPage : public QObject {
 public:
  explicit WheelToPage(QScrollArea* box) : QObject(box), box_(box) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (control == nullptr || control->hasFocus()) return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* page = box_->viewport();
    QWheelEvent forwarded(page->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                          wheel->inverted(), wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(page, &forwarded);
    return true;
  }

 private:
  QScrollArea* box_;
};

QBoxLayout* BoxLayoutOf(QWidget* control) {
  QWidget* parent = control->parentWidget();
  return parent != nullptr ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr;
}

// The design's font at the largest size, from its own down in half points while above
// kMinTitlePointSize, at which the text fits; the last size tried when none does (never below
// kMinTitlePointSize).
QFont LargestFitting(const QFont& design, const std::function<bool(const QFont&)>& fits) {
  QFont font = design;
  for (double size = design.pointSizeF(); size > kMinTitlePointSize; size -= 0.5) {
    font.setPointSizeF(size);
    if (fits(font)) return font;
  }
  if (font.pointSizeF() < kMinTitlePointSize) font.setPointSizeF(kMinTitlePointSize);
  return font;
}

// Keeps a text's font at the largest size, from its designed one down, at which the text fits:
// a title label's in two wrapped lines of its width, a check box's on one line beside its box.
class TextFitter : public QObject {
  Q_OBJECT

 public:
  explicit TextFitter(QWidget* widget) : QObject(widget), widget_(widget), design_(widget->font()) {
    widget_->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A paint follows every change of the text, which has no signal of its own.
    if (watched == widget_ && (event->type() == QEvent::Resize || event->type() == QEvent::Paint)) Fit();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Fit() {
    QString text;
    int width = 0;
    if (auto* label = qobject_cast<QLabel*>(widget_)) {
      text = label->text();
      width = label->contentsRect().width() - 2 * label->margin();
    } else if (auto* check = qobject_cast<QCheckBox*>(widget_)) {
      text = check->text();
      QStyleOptionButton option;
      option.initFrom(check);
      option.text = text;
      width = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width();
    }
    if (width <= 0 || (text == text_ && width == width_)) return;
    text_ = text;
    width_ = width;
    const QFont font = LargestFitting(design_, [&](const QFont& f) { return Fits(f, text, width); });
    if (font != widget_->font()) widget_->setFont(font);
  }
  bool Fits(const QFont& font, const QString& text, int width) const {
    const QFontMetricsF metrics(font);
    if (qobject_cast<QCheckBox*>(widget_) != nullptr) return metrics.horizontalAdvance(text) <= width;
    const QRectF extent = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text);
    return extent.width() <= width && extent.height() <= 2 * metrics.lineSpacing() + 1;
  }

  QWidget* widget_;
  QFont design_;
  QString text_;
  int width_ = -1;
};

// The widget's width no longer follows its text: a title takes what its row leaves; a check box
// asks for its text's width but may be given less.
void FitText(QWidget* widget) {
  if (widget->findChild<TextFitter*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
  if (qobject_cast<QLabel*>(widget) != nullptr) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    widget->setSizePolicy(policy);
  } else {
    widget->setMinimumWidth(1);
  }
  new TextFitter(widget);
}

}  // namespace

void FitTitle(QLabel* title) {
  if (title == nullptr) return;
  title->setWordWrap(true);
  FitText(title);
}

void FitCheckText(QCheckBox* check) {
  if (check != nullptr) FitText(check);
}

void FitFormTitle(QWidget* form) {
  for (const char* name : {"HeaderLabel", "LbTitle"})
    if (auto* title = form->findChild<QLabel*>(name)) {
      FitTitle(title);
      return;
    }
}

CFitButton::CFitButton(QWidget* parent) : QPushButton(parent), design_(font()) {}

QSize CFitButton::sizeHint() const {
  const QSize shown = QPushButton::sizeHint();
  QStyleOptionButton option;
  initStyleOption(&option);
  const QSize text = QFontMetrics(design_).size(Qt::TextShowMnemonic, this->text().isEmpty() ? "XXXX" : this->text());
  const QSize designed = style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
  return {designed.width(), std::max(shown.height(), designed.height())};
}

void CFitButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange && !fitting_) design_ = font();
  QPushButton::changeEvent(event);
}

void CFitButton::resizeEvent(QResizeEvent* event) {
  Fit();
  QPushButton::resizeEvent(event);
}

void CFitButton::paintEvent(QPaintEvent* event) {
  Fit();  // a paint follows every change of the text and of the style
  QPushButton::paintEvent(event);
}

void CFitButton::Fit() {
  QStyleOptionButton option;
  initStyleOption(&option);
  const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
  // Once for each text, room and design: a font a style sheet overrides never repaints forever.
  if (room <= 0 || (text() == fittedText_ && room == fittedRoom_ && design_ == fittedDesign_)) return;
  fittedText_ = text();
  fittedRoom_ = room;
  fittedDesign_ = design_;
  const QFont fitted =
      LargestFitting(design_, [&](const QFont& f) { return QFontMetricsF(f).horizontalAdvance(text()) <= room; });
  if (fitted == font()) return;
  fitting_ = true;
  setFont(fitted);
  fitting_ = false;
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

void KeepWheelForPage(QScrollArea* scrollBox) {
  QWidget* content = scrollBox != nullptr ? scrollBox->widget() : nullptr;
  if (content == nullptr) return;
  auto* filter = new WheelToPage(scrollBox);
  QList<QWidget*> controls;
  for (QComboBox* c : content->findChildren<QComboBox*>()) controls << c;
  for (QAbstractSpinBox* b : content->findChildren<QAbstractSpinBox*>()) controls << b;
  for (QWidget* control : controls) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(filter);
  }
}

#include "layout_util.moc"
