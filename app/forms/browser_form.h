// The help browser: local HTML help pages in the display language (English when the page has no
// translation), shown over the current form, with back and forward arrows that appear once the
// reader has followed a link inside the pages. UI thread only.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "platform/qt/form_base.h"

namespace Ui {
class Tf_Browser;
}
class QTextBrowser;

class Tf_Browser : public plat::qt::FormBase {
  Q_OBJECT
 public:
  static Tf_Browser* Instance();
  explicit Tf_Browser(QWidget* parent = nullptr);
  ~Tf_Browser() override;

  // Opens folder/<language>.<page> in the display language, else in English; nothing when
  // neither file exists.
  void ShowHelp(const std::string& folder, const std::string& page);
  // Opens folder/<lang>.<page> of the resources (beside the executable or the installed share).
  void OpenPage(const std::string& folder, const std::string& page, const std::string& lang);
  // Loads the file and shows the form.
  void Navigate(const std::string& path);

  QTextBrowser* WebBrowser() const;
  QWidget* Widget(const char* objectName) const { return findChild<QWidget*>(objectName); }

 protected:
  void FormKeyUp(int key) override;
  void Retranslate() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WebBrowserDidFinishLoad();
  void FollowStyle();
  void FitPageToView();

  std::unique_ptr<Ui::Tf_Browser> ui_;
  int bannerKind_ = 1;
  bool newNavigation_ = false;
  int styleSubscription_ = 0;
};

// The help page path: <resources>/<folder>/<lang>.<page>.
std::string HelpPagePath(const std::string& folder, const std::string& page, const std::string& lang);
// The language whose page exists: lang, else "en" (links followed), else empty.
std::string ChooseHelpLanguage(const std::string& folder, const std::string& page, const std::string& lang);
// Opens the connection help ("help", "connect-help.html").
void ShowConnectHelp();
