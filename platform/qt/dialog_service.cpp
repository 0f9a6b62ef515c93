#include "platform/qt/dialog_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QWindow>

#include "platform/std/dispatcher.h"

namespace plat::qt {
namespace {

// Qt sizes a message box for a desktop: a text wider than 500 pixels (half the screen on a small
// one) is wrapped at that width, far wider than the window. Over the narrow window the text is
// broken into lines that fit inside the window beside the box's icon, so Qt's own sizing keeps
// the box inside it. Lines break between words, after a slash of a long path, and inside a word
// too long for a line of its own (or a sentence of a language written without spaces).
QString WrapToFit(const QString& text, const QFont& font, int width) {
  constexpr QChar kBreakHint(0x200B);  // a zero-width space: a place to break, never shown
  QStringList lines;
  for (QString paragraph : text.split('\n')) {
    paragraph.replace('/', QString('/') + kBreakHint);
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      QString piece = paragraph.mid(line.textStart(), line.textLength());
      piece.remove(kBreakHint);
      lines << piece.trimmed();
    }
    layout.endLayout();  // an empty paragraph, a blank line, is laid out as one empty line
  }
  return lines.join('\n');
}

void FitInside(QMessageBox* box, const QWidget* window) {
  constexpr int kWindowMargin = 8;
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  if (window == nullptr || label == nullptr) return;
  box->ensurePolished();
  const QStyle* style = box->style();
  // Beside the text: the icon, the box's margins on both sides, the spacing between them.
  const int beside = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box) +
                     2 * style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, box) +
                     2 * style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, box) + 2 * kWindowMargin;
  const int width = window->width() - beside;
  if (width > 0) box->setText(WrapToFit(box->text(), label->font(), width));
}

// A message box that frames itself where nothing else does. A window manager puts its own frame
// around the box and nothing more is drawn. Without one (a kiosk session, a bare X server, a
// panel on the frame buffer) the box would be a bare rectangle in the form's own colours, its
// edges running through the labels and fields of the form under it; it then draws a frame just
// inside its edge, in its text colour half-way to its background: grey by day, a dim red at
// night, both taken from the style in force.
class FramedMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QMessageBox::paintEvent(event);
    if (FramedByWindowSystem()) return;
    constexpr int kFrameWidth = 2;
    const QColor text = palette().color(foregroundRole());
    const QColor back = palette().color(backgroundRole());
    const QColor line((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                      (text.blue() + back.blue()) / 2);
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), kFrameWidth), line);
    painter.fillRect(QRect(r.left(), r.bottom() - kFrameWidth + 1, r.width(), kFrameWidth), line);
    painter.fillRect(QRect(r.left(), r.top(), kFrameWidth, r.height()), line);
    painter.fillRect(QRect(r.right() - kFrameWidth + 1, r.top(), kFrameWidth, r.height()), line);
  }

 private:
  bool FramedByWindowSystem() const {
    // The offscreen platform reports a frame around each window but never draws one.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
    const QWindow* native = windowHandle();
    return native != nullptr && !native->frameMargins().isNull();
  }
};

// A message box over the active window, opened window-modal: no nested event loop.
class WindowDialogService final : public DialogService {
 public:
  void MessageDialog(const QString& text, bool twoButtons, std::function<void(int)> done) override {
    QWidget* parent = QApplication::activeWindow();
    if (parent == nullptr && !QApplication::topLevelWidgets().isEmpty()) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) parent = w;
    }
    auto* box = new FramedMessageBox(twoButtons ? QMessageBox::Question : QMessageBox::Information,
                                     QApplication::applicationDisplayName(), text,
                                     twoButtons ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok,
                                     parent);
    box->setObjectName("messageDialog");
    box->setDefaultButton(twoButtons ? QMessageBox::Cancel : QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Buttons as big as the forms' own, for a gloved finger on a touch panel.
    for (QAbstractButton* button : box->buttons()) button->setMinimumSize(88, 44);
    if (parent != nullptr) FitInside(box, parent->window());
    QObject::connect(box, &QMessageBox::finished, box, [box, done = std::move(done)](int) {
      const int result = box->clickedButton() == box->button(QMessageBox::Ok) ? kResultOk : kResultCancel;
      if (done) done(result);
    });
    box->open();
  }
};

DialogService* g_installed = nullptr;

}  // namespace

DialogService& DialogService::Instance() {
  static WindowDialogService own;
  return g_installed != nullptr ? *g_installed : own;
}

void DialogService::Set(DialogService* service) { g_installed = service; }

void TestDialogService::MessageDialog(const QString& text, bool twoButtons, std::function<void(int)> done) {
  requests_.push_back({text, twoButtons});
  int result = kResultOk;
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  }
  if (done) Dispatcher().Enqueue([done = std::move(done), result] { done(result); });
}

}  // namespace plat::qt
