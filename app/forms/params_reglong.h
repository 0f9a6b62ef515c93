// The time-lapse form, one form for two modes: the regular-exposure time-lapse (mode 2, a fixed
// 0.5 s exposure, profiles in "p.reg") and the long-exposure time-lapse (mode 3, the exposure
// box, profiles in "p.long"); the main menu chooses through `regular` before Open. The user
// fixes some of total time, video length, photo count, frame period, swing range and speed;
// the exposure-plan solver derives what follows from them, and the form checks the plan and
// builds the task record from it. While a task of its mode runs it shows that task. UI thread
// only.
#pragma once

#include <QString>

#include <array>
#include <memory>

#include "app/combo_values.h"
#include "app/forms/params_base.h"
#include "app/forms/solver_binding.h"

namespace Ui {
class Tf_ParamsRegLong;
}
class Tfr_ErrNumBox;
class Tfr_ProfileList;

class Tf_ParamsRegLong : public Tf_ParamsBase {
  Q_OBJECT
 public:
  // The process's form, created on first use.
  static Tf_ParamsRegLong* Instance();
  explicit Tf_ParamsRegLong(QWidget* parent = nullptr);
  ~Tf_ParamsRegLong() override;

  // Regular-exposure mode (else long-exposure); set before each Open, never by the form.
  bool regular = true;

  // The mode's title, the last-used values of the mode, then the form.
  void Open();

  TaskParams BuildParams(QString* error) override;
  void ApplyParams(const TaskParams& task) override;
  void SetControlsEnabled(bool enabled) override;
  QPushButton* GetActionButton() const override;
  QScrollArea* GetScrollBox() const override;
  int GetMode() const override { return regular ? TaskMode::RegularTimelapse : TaskMode::LongTimelapse; }
  QString GetProfileKey() const override { return regular ? "p.reg" : "p.long"; }

  // The binding of a solver parameter's name, or -1.
  int IndexOfBinding(const QString& name) const;
  // Completes the plan from the ticked boxes and shows it; true when it is complete.
  bool Recalculate();
  void ShowError(const QString& text);
  void LoadProfile(const QString& name);
  void SaveProfile(const QString& name);
  // The names of the ticked bindings joined by ";".
  QString BuildSelects() const;
  void RestoreSelects(const QString& text);
  // Selects a frame rate; one the list does not hold (only a hand-edited settings file has
  // one) selects 30, so the combo always has a value.
  void SelectFps(int fps);

  QString ProfileName() const { return profileName_; }
  CComboValues<int>& FpsValues() { return fps_; }
  const std::array<SolverBinding, timelapse::kRegBoxCount>& Bindings() const { return bindings_; }
  Tfr_ProfileList* ProfileList() const;
  Tfr_ErrNumBox* SpeedBox() const;
  CErrorBar& ErrorBar() { return *errorBar_; }

 protected:
  void FormShow() override;
  void Retranslate() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitSolverBindings();
  void ShowTitle();
  void FormClose();
  void cbsbChange(QObject* sender);
  void sbChange(QObject* sender);
  void ProfileList_btSaveClick();
  void OnProfileSelected();
  void vsbResize();

  std::unique_ptr<Ui::Tf_ParamsRegLong> ui_;
  CComboValues<int> fps_;
  std::array<SolverBinding, timelapse::kRegBoxCount> bindings_;
  QString profileName_;
  std::unique_ptr<CErrorBar> errorBar_;
};
