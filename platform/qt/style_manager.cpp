#include "platform/qt/style_manager.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>

#include "platform/std/message_bus.h"

namespace plat::qt {
namespace {
QString g_resource;
int g_loads = 0;

// While Qt polishes the widgets for a new style sheet (or for none) it resolves each widget's font
// anew, and a widget that only inherits its font may come out with the application's default
// size instead of the size its form sets. Before every change each widget therefore takes the
// font it shows now as its own, parents before children, so no change can alter it.
// Qt also remembers the font last given to a widget while a style sheet was in force, and gives
// it back when a sheet next polishes the widget: a font set in between (the running task's bold
// button, set by day) would be lost. That memory is brought up to the font shown now.
void KeepFonts(QWidget* widget) {
  static const char* const kSheetFont = "_q_styleSheetWidgetFont";
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr) continue;
    if (!w->isWindow() && !w->testAttribute(Qt::WA_SetFont)) w->setFont(w->font());
    if (const QVariant kept = w->property(kSheetFont); kept.isValid() && kept.value<QFont>() != w->font())
      w->setProperty(kSheetFont, w->font());
    KeepFonts(w);
  }
}

// The application's one style, for the whole run: Fusion, as it comes by day. At night Qt's own
// text cursor of a line edit has no width, since Qt draws it by inverting what lies under it
// (white on a dark field, whatever colours a style sheet gives): TextCursorPainter draws it instead. And a
// disabled icon keeps its own colours, dimmed, where Qt would turn it grey.
// Setting a new style restyles every widget, as setting the style sheet does: the style stays,
// and only its night flag follows the sheet, so a switch is the style sheet's one restyle.
class NightAwareStyle final : public QProxyStyle {
  // Whether a metric is asked for a line edit: the widget named, or else the one the option was made from.
  static bool IsLineEdit(const QStyleOption* option, const QWidget* widget) {
    const QObject* asking = widget != nullptr ? widget : option != nullptr ? option->styleObject : nullptr;
    return qobject_cast<const QLineEdit*>(asking) != nullptr;
  }

 public:
  explicit NightAwareStyle(QStyle* base) : QProxyStyle(base) {}
  // Set before the style sheet changes: the restyle that follows reads the metrics anew.
  bool night = false;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // Only a line edit's: the painter draws no other cursor, and a text view finds the place a
    // link leads to by the cursor's rectangle, which has no area at width 0. A line edit asks
    // for the width each time it paints, naming itself only in the option it paints with.
    if (night && metric == PM_TextCursorWidth && IsLineEdit(option, widget)) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override {
    if (!night || mode != QIcon::Disabled) return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 110));  // 43% of the icon's opacity
    painter.end();
    return QPixmap::fromImage(image);
  }
};

// At night, a focused line edit's text cursor in the field's text colour (the sheet's), steadily.
class TextCursorPainter final : public QObject {
 public:
  explicit TextCursorPainter(int width) : width_(width) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || painting_) return false;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit == nullptr || !ShowsCursor(edit)) return false;
    painting_ = true;
    static_cast<QObject*>(edit)->event(event);  // the field as Qt draws it
    painting_ = false;
    // Qt's cursor rectangle reaches 5 pixels left of the cursor's place and 4 right of it.
    const QRect around = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QPainter painter(edit);
    painter.fillRect(QRect(around.left() + 5, around.top(), width_, around.height() - 1),
                     edit->palette().color(QPalette::Text));
    return true;
  }

 private:
  // A field that takes typing: focused (itself or the spin box or drop-down list it serves),
  // editable, with nothing selected.
  static bool ShowsCursor(const QLineEdit* edit) {
    if (edit->isReadOnly() || edit->hasSelectedText() || !edit->isEnabled()) return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == edit || focus->focusProxy() == edit || edit->focusProxy() == focus);
  }
  int width_;
  bool painting_ = false;
};

QPointer<NightAwareStyle> g_style;  // the application's, made on first use
TextCursorPainter* g_cursorPainter = nullptr;

// Makes the application's style once; null where Fusion is missing.
NightAwareStyle* TheStyle() {
  if (g_style != nullptr) return g_style;
  QStyle* fusion = QStyleFactory::create("Fusion");
  if (fusion == nullptr) return nullptr;
  if (g_cursorPainter == nullptr) {
    g_cursorPainter = new TextCursorPainter(std::max(1, fusion->pixelMetric(QStyle::PM_TextCursorWidth)));
    g_cursorPainter->setParent(qApp);
  }
  g_style = new NightAwareStyle(fusion);  // takes fusion
  QApplication::setStyle(g_style);        // the application takes the style
  return g_style;
}

// Night or day for the style and the cursor painter.
void SetNight(bool night) {
  NightAwareStyle* style = TheStyle();
  if (style == nullptr) return;
  style->night = night;
  if (night)
    qApp->installEventFilter(g_cursorPainter);
  else
    qApp->removeEventFilter(g_cursorPainter);
}

// A line edit takes its clear button's icon from the style once, when the button is enabled:
// the icon is taken anew from the style now in force. The button shows only while the edit holds
// text, but a change of its action shows it: it is left shown or hidden as it was.
void RenewClearButtons() {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* edit = qobject_cast<QLineEdit*>(widget);
    if (edit == nullptr || !edit->isClearButtonEnabled()) continue;
    const QIcon icon = edit->style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, edit);
    for (QToolButton* button : edit->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      QAction* action = button->defaultAction();
      if (action == nullptr) continue;
      const bool shown = button->isVisibleTo(edit);
      action->setIcon(icon);
      if (button->isVisibleTo(edit) != shown) button->setVisible(shown);
    }
  }
}

}  // namespace

void StyleManager::InitDayStyle() { TheStyle(); }

bool StyleManager::SetStyleResource(const QString& path) {
  QString sheet;
  if (!path.isEmpty()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    sheet = QString::fromUtf8(file.readAll());
    ++g_loads;
  }
  g_resource = path;
  for (QWidget* top : QApplication::topLevelWidgets()) KeepFonts(top);
  SetNight(!sheet.isEmpty());
  qApp->setStyleSheet(sheet);
  RenewClearButtons();
  DefaultMessageBus().Send(StyleChangedMessage{});
  return true;
}

QString StyleManager::CurrentResource() { return g_resource; }

int StyleManager::LoadCount() { return g_loads; }

}  // namespace plat::qt
