// What the two time-lapse forms (regular/long and astro time-lapse) share: the frame-rate combo
// and the solver bindings, each a fix check box and a value box. Ticking or unticking a box, or
// changing another input, completes the plan again; typing a value into a box also ticks it, so
// the value is fixed. The saved check boxes are the ticked bindings' names. UI thread only.
#pragma once

#include <QString>

#include <vector>

#include "app/combo_values.h"
#include "app/forms/params_base.h"
#include "app/forms/solver_binding.h"

class QComboBox;

class Tf_ParamsTimelapse : public Tf_ParamsProfiled {
  Q_OBJECT
 public:
  // The frame rate whenever a stored one is not in the list.
  static constexpr int kDefaultFps = 30;

  using Tf_ParamsProfiled::Tf_ParamsProfiled;

  // The names of the ticked bindings joined by ";".
  QString BuildSelects() const;
  // Selects a frame rate; one the list does not hold (only a hand-edited settings file has
  // one) selects 30, so the combo always has a value.
  void SelectFps(int fps);

  CComboValues<int>& FpsValues() { return fps_; }
  const std::vector<SolverBinding>& Bindings() const { return bindings_; }

 protected:
  // After InitProfiled: the frame rates 25 and 30 in fps (30 selected), one binding a solver
  // parameter (checks, boxes, names and the box-to-solver factors in the solver's order), their
  // changes and the frame rate's followed, and the profile list watched as rows above it show
  // or hide.
  void InitTimelapse(QComboBox* fps, const std::vector<QCheckBox*>& checks, const std::vector<QDoubleSpinBox*>& boxes,
                     const std::vector<const char*>& names, const std::vector<double>& toSolver);

  CComboValues<int> fps_;
  std::vector<SolverBinding> bindings_;

 private:
  void BoxChange(QObject* sender);

  std::vector<const char*> names_;
};
