// The astro time-lapse form (mode 4): the camera follows the sky at a tracking rate while the
// tracker takes a series of exposures. The exposure and the rate give the frame period; the
// user fixes one of total time, video length and photo count, and the exposure-plan solver
// derives the others. A derived photo count beyond its box's range cannot run: the error band
// says so and Run stays disabled. The direction follows the observer's hemisphere. Profiles
// live in "p.atl". While an astro time-lapse runs, the form shows it. UI thread only.
#pragma once

#include <QString>

#include <array>
#include <memory>

#include "app/combo_values.h"
#include "app/forms/params_timelapse.h"
#include "app/timelapse_plan.h"
#include "core/astro_math.h"

namespace Ui {
class Tf_ParamsATL;
}

class Tf_ParamsATL : public Tf_ParamsTimelapse {
  Q_OBJECT
 public:
  // The process's form, created on first use.
  static Tf_ParamsATL* Instance();
  explicit Tf_ParamsATL(QWidget* parent = nullptr);
  ~Tf_ParamsATL() override;

  // The last-used values, then the form.
  void Open();

  TaskParams BuildParams(QString* error) override;
  void ApplyParams(const TaskParams& task) override;
  void SetControlsEnabled(bool enabled) override;
  QPushButton* GetActionButton() const override;
  QScrollArea* GetScrollBox() const override;
  int GetMode() const override { return TaskMode::AstroTimelapse; }
  QString GetProfileKey() const override { return "p.atl"; }

  // Completes the plan from the exposure, the rate and the ticked box, shows it and returns it.
  std::array<timelapse::BoxView, timelapse::kAtlBoxCount> Recalculate();
  HV::TrackingRate GetSelectedRate() const;
  // The list index of a speed in degrees per second, or -1 when no item holds it.
  int IndexOfRate(double speedDps) const;
  // Selects the rate of a speed in degrees per second; one the list does not hold (a foreign
  // task on the device, a hand-edited profile) selects the sidereal rate, so the combo always
  // has a value.
  void SelectRate(double speedDps);
  void LoadProfile(const QString& name) override;
  void SaveProfile(const QString& name) override;
  void RestoreSelects(const QString& text);

  CComboValues<HV::TrackingRate>& Rates() { return rates_; }
  // The band that shows why the plan cannot run (a photo count beyond its box).
  CErrorBar& ErrorBar() { return *errorBar_; }

 protected:
  void Retranslate() override;

 private:
  std::unique_ptr<Ui::Tf_ParamsATL> ui_;
  CComboValues<HV::TrackingRate> rates_;
  std::unique_ptr<CErrorBar> errorBar_;
};
