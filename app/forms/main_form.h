// The main menu, the application's main form and the bottom of the form stack: a column of
// buttons for the shooting modes, manual control, the polar clock and the settings, with the
// status footer at the bottom. The button of the task the device runs is enabled and bold while
// the other mode buttons are disabled. Its first showing tries a silent connection; its real
// close disconnects the device. UI thread only.
#pragma once

#include <QPushButton>

#include <memory>

#include "platform/qt/form_base.h"

namespace Ui {
class Tf_Main;
}

class Tf_Main : public plat::qt::FormBase {
  Q_OBJECT
 public:
  // The process's main form, created on first use.
  static Tf_Main* Instance();
  // Runs InitAfterMainForm; tests build their own.
  explicit Tf_Main(QWidget* parent = nullptr);
  ~Tf_Main() override;

  // The footer and the mode buttons follow the connector's status and running task.
  void RefreshMenu();
  // The button of a task mode (0..4), else null.
  QPushButton* ButtonForTask(int mode) const;
  void OnAutoConnectDone(int result);

  QPushButton* Button(const char* objectName) const;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;

 private:
  void FormClose();

  std::unique_ptr<Ui::Tf_Main> ui_;
  bool firstShow_ = true;
  int statusListener_ = -1;
};

// Enables the button and sets its font bold or not.
void SetButtonState(QPushButton* button, bool enabled, bool bold);
