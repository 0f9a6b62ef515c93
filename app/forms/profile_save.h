// The dialog that asks for a profile name: Done (or Return in the name box) hands a non-empty
// name to the mode form's save callback and closes; Cancel closes without saving. One dialog
// for the process, shown through the form stack over the mode form. UI thread only.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "platform/qt/form_base.h"

namespace Ui {
class Tf_ProfileSave;
}
class QLineEdit;
class QPushButton;

class Tf_ProfileSave : public plat::qt::FormBase {
  Q_OBJECT
 public:
  using ProfileSaveCallback = std::function<void(const QString& name)>;

  // The process's dialog, created on first use; tests put their own.
  static Tf_ProfileSave* Instance();
  static void SetInstanceForTesting(Tf_ProfileSave* dialog);

  explicit Tf_ProfileSave(QWidget* parent = nullptr);
  ~Tf_ProfileSave() override;

  // Shows the dialog with initialName in the name box; save receives the name at Done.
  void Open(const QString& initialName, ProfileSaveCallback save);

  QLineEdit* NameEdit() const;
  QPushButton* DoneButton() const;
  QPushButton* CancelButton() const;

 protected:
  void Retranslate() override;

 private:
  void btDoneClick();
  void btBackClick();

  std::unique_ptr<Ui::Tf_ProfileSave> ui_;
  ProfileSaveCallback save_;
};
