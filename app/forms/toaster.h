// Toasts: a short text in a band (translucent grey by day, dark red at night) near the bottom
// of the current form that fades in over 1 s, stays 2 s and fades out over 1 s. A new toast
// replaces the one showing; covering or closing a form takes the band away at once. The toaster
// itself is never shown; it only lends its band to the current form. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "platform/qt/opacity_animation.h"

namespace Ui {
class TToaster;
}
class CFormsMan;
class QFrame;
class QLabel;

class TToaster : public QWidget {
  Q_OBJECT
 public:
  // The process-wide toaster over the process's form manager.
  static TToaster* Instance();
  // A toaster over a form manager (tests).
  explicit TToaster(CFormsMan* formsMan);
  ~TToaster() override;

  // Shows the translation of text on the current form.
  void ShowText(const QString& text);
  // The band and its label (tests and screenshots find them by object name too).
  QFrame* Band() const;
  QLabel* Label() const;
  bool Showing() const;

  static constexpr int kFadeMs = 1000;
  static constexpr int kHoldMs = 2000;
  static constexpr double kOpacity = 0.99;

 private:
  void FadeFinished();
  void TakeBack();

  std::unique_ptr<Ui::TToaster> ui_;
  CFormsMan* formsMan_;
  std::unique_ptr<plat::qt::OpacityAnimation> fade_;
  bool fadingOut_ = false;
  int subscription_ = 0;
};

// Shows a toast with the translation of the English text on the current form.
void ShowToast(const QString& text);
