#include "platform/qt/qt_translator.h"

#include <QCoreApplication>

#include "platform/qt/style_manager.h"
#include "platform/std/message_bus.h"
#include "platform/std/translator.h"

namespace plat::qt {

QString QtTranslator::translate(const char*, const char* sourceText, const char*, int) const {
  if (sourceText == nullptr || *sourceText == '\0') return {};
  return QString::fromStdString(Translate(sourceText));
}

void InstallTranslator() {
  static QtTranslator* translator = nullptr;
  if (translator != nullptr) return;
  translator = new QtTranslator;  // lives as long as the process
  QCoreApplication::installTranslator(translator);
  DefaultMessageBus().Subscribe<LanguageChangedMessage>([](const LanguageChangedMessage&) {
    QCoreApplication::removeTranslator(translator);
    QCoreApplication::installTranslator(translator);
    DefaultMessageBus().Send(StyleChangedMessage{});
  });
}

}  // namespace plat::qt
