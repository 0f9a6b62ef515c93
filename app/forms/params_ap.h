// The astrophotography form: the tracker turns the camera at a tracking rate (sidereal, solar,
// lunar, half or twice sidereal, or a custom speed) while it takes a series of exposures, with
// optional dithering between frames. The form builds the task record (mode 1) from its inputs,
// shows the plan's required time and end time, keeps named profiles in "p.aph", and shows the
// device's running astrophotography task while there is one. UI thread only.
#pragma once

#include <memory>

#include "app/combo_values.h"
#include "app/forms/params_base.h"
#include "app/keyboard_scroller.h"
#include "core/astro_math.h"
#include "core/nullable.h"

namespace Ui {
class Tf_ParamsAP;
}

// A preset tracking rate, or the empty value for "Custom".
using OptionalRate = HV::Nullable<HV::TrackingRate>;

// The rate's display text: the translated rate name, or the translated "Custom".
QString FormatRateItem(const OptionalRate& rate);
// Degrees per second of a preset rate (0 for an unknown kind or the empty value).
double PresetSpeedDps(const OptionalRate& rate);

class Tf_ParamsAP : public Tf_ParamsProfiled {
  Q_OBJECT
 public:
  // The process's form, created on first use.
  static Tf_ParamsAP* Instance();
  explicit Tf_ParamsAP(QWidget* parent = nullptr);
  ~Tf_ParamsAP() override;

  // The main menu's Astrophotography button: the last-used values, then the form.
  void Open();

  TaskParams BuildParams(QString* error) override;
  void ApplyParams(const TaskParams& task) override;
  void SetControlsEnabled(bool enabled) override;
  QPushButton* GetActionButton() const override;
  QScrollArea* GetScrollBox() const override;
  int GetMode() const override { return TaskMode::Astrophotography; }
  QString GetProfileKey() const override { return "p.aph"; }

  void LoadProfile(const QString& name) override;
  void SaveProfile(const QString& name) override;
  // The list index for a speed in degrees per second: its classified preset, else "Custom".
  int IndexOfRate(double speedDps) const;
  void ShowError(const QString& text);

  CComboValues<OptionalRate>& Rates() { return rates_; }
  CErrorBar& ErrorBar() { return *errorBar_; }

 protected:
  // Also follows the connected device (the dithering row) while the form is shown.
  void FormShow() override;
  void FormClose() override;
  void Retranslate() override;

 private:
  int CustomIndex() const;

  std::unique_ptr<Ui::Tf_ParamsAP> ui_;
  CKeyboardScroller keyboard_;
  int connListenerId_ = -1;
  CComboValues<OptionalRate> rates_;
  std::unique_ptr<CErrorBar> errorBar_;
};
