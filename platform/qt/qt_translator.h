// Qt's side of our translator: a QTranslator whose translate() ignores the context and looks the
// English text up in the current language's table (plat::Translator), so the .ui texts and tr()
// both go through it. On every language change it is removed and installed again, upon which
// Qt sends LanguageChange to every widget (forms then re-translate), and StyleChangedMessage
// follows. GUI thread only.
#pragma once

#include <QTranslator>

namespace plat::qt {

class QtTranslator final : public QTranslator {
  Q_OBJECT
 public:
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// Installs the process's QtTranslator and follows LanguageChangedMessage (once; later calls
// do nothing).
void InstallTranslator();

}  // namespace plat::qt
