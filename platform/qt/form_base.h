// A form of the application: one page of the one 320x600 window (plat::qt::Window), shown by
// the form manager. It carries the caption the window shows while it is the current page, its
// close handler (replaced by the form manager), a show handler, a key-up handler that sees
// kKeyBack for the hardware Back key, and re-translation on a change of language.
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace plat::qt {

class FormBase : public QWidget {
  Q_OBJECT
 public:
  explicit FormBase(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // The form's close handler (sender: the form that is closing, or null when the form manager
  // calls a saved handler).
  using CloseHandler = std::function<void(FormBase* sender)>;
  CloseHandler OnClose;

  // Closes the form: runs its close handler; closing the main form while it is the window's
  // current page then ends the program.
  void Close();

 protected:
  // Each time the form becomes the visible page of a shown window.
  virtual void FormShow() {}
  // A key was released on the form (see keys.h).
  virtual void FormKeyUp(int key) { (void)key; }
  // The language changed: re-translate the .ui texts and re-set the texts the code built.
  virtual void Retranslate() {}

  void showEvent(QShowEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString caption_;
};

}  // namespace plat::qt
