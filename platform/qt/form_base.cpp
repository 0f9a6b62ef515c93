#include "platform/qt/form_base.h"

#include <QEvent>
#include <QKeyEvent>

#include "platform/qt/end_signals.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "platform/qt/window.h"

namespace plat::qt {

int FormKeyCode(int qtKey) {
  if (qtKey == Qt::Key_Back) return kKeyBack;
  return qtKey == kKeyBack ? -kKeyBack : qtKey;  // no other key reads as Back
}

FormBase::FormBase(QWidget* parent) : QWidget(parent) {
  // Hidden pages must not size the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  setAttribute(Qt::WA_StyledBackground, true);
}

void FormBase::SetCaption(const QString& caption) {
  caption_ = caption;
  if (Window* w = Window::Of(this)) w->CaptionChanged(this);
}

void FormBase::Close() {
  Window* w = Window::Of(this);
  const bool endsProgram = w != nullptr && w->MainForm() == this && w->CurrentPage() == this;
  if (endsProgram) EndSignals::EndUnderWay();  // its close may wait on the device
  if (OnClose) OnClose(this);
  if (endsProgram && w->CurrentPage() == this) w->EndProgram();
}

void FormBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) GuardedCall([this] { FormShow(); });
}

void FormBase::keyReleaseEvent(QKeyEvent* event) {
  FormKeyUp(FormKeyCode(event->key()));
  QWidget::keyReleaseEvent(event);
}

void FormBase::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QWidget::changeEvent(event);
}

}  // namespace plat::qt
