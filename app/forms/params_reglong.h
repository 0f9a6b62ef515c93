// The time-lapse form, one form for two modes: the regular-exposure time-lapse (mode 2, a fixed
// 0.5 s exposure, profiles in "p.reg") and the long-exposure time-lapse (mode 3, the exposure
// box, profiles in "p.long"); the main menu chooses through `regular` before Open. The user
// fixes some of total time, video length, photo count, frame period, swing range and speed;
// the exposure-plan solver derives what follows from them, and the form checks the plan and
// builds the task record from it. While a task of its mode runs it shows that task. UI thread
// only.
#pragma once

#include <QString>

#include <memory>

#include "app/combo_values.h"
#include "app/forms/params_timelapse.h"
#include "app/keyboard_scroller.h"

namespace Ui {
class Tf_ParamsRegLong;
}
class Tfr_ErrNumBox;

class Tf_ParamsRegLong : public Tf_ParamsTimelapse {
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

  // Completes the plan from the ticked boxes and shows it; true when it is complete. The plan's
  // values before the boxes took them go to view when given.
  bool Recalculate(timelapse::RegLongView* view = nullptr);
  void ShowError(const QString& text);
  void LoadProfile(const QString& name) override;
  void SaveProfile(const QString& name) override;
  void RestoreSelects(const QString& text);

  Tfr_ErrNumBox* SpeedBox() const;
  CErrorBar& ErrorBar() { return *errorBar_; }

 protected:
  void Retranslate() override;

 private:
  void ShowTitle();

  std::unique_ptr<Ui::Tf_ParamsRegLong> ui_;
  CKeyboardScroller keyboard_;
  std::unique_ptr<CErrorBar> errorBar_;
};
