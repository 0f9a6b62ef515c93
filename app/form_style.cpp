#include "app/form_style.h"

#include <QFile>
#include <QPointer>
#include <QStyle>

#include "platform/qt/style_manager.h"
#include "platform/std/message_bus.h"

namespace {

// Setting a widget's sheet restyles the widget and everything in it, even when the text is the
// same: after a change of language, say, the sheet stays as it is.
void ApplySheet(QWidget* widget, const QString& base) {
  const bool night = !plat::qt::StyleManager::CurrentResource().isEmpty();
  QFile file(":/styles/" + base + (night ? "_night.qss" : "_day.qss"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString sheet = QString::fromUtf8(file.readAll());
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

}  // namespace

void FollowDayNightSheet(QWidget* widget, const QString& base) {
  QPointer<QWidget> guard(widget);
  const int id = plat::DefaultMessageBus().Subscribe<plat::qt::StyleChangedMessage>(
      [guard, base](const plat::qt::StyleChangedMessage&) {
        if (guard) ApplySheet(guard, base);
      });
  QObject::connect(widget, &QObject::destroyed, [id] { plat::DefaultMessageBus().Unsubscribe(id); });
  ApplySheet(widget, base);
}

void SetStyleProperty(QWidget* widget, const char* name, const QString& value) {
  if (widget->property(name).toString() == value) return;
  widget->setProperty(name, value);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}
