// The link between a time-lapse form's fix check box, its value box and a solver parameter:
// reading the user's inputs for a recalculation and showing what the solver then knows. The
// box shows the value in its own units (hours, degrees per hour); the solver works in seconds
// and degrees per second. UI thread only.
#pragma once

#include <QString>

#include <functional>

#include "app/timelapse_plan.h"

class QCheckBox;
class QDoubleSpinBox;
class QWidget;

struct SolverBinding {
  QCheckBox* check = nullptr;   // ticked: the user gives this value
  QDoubleSpinBox* box = nullptr;
  QString name;                 // the solver parameter's name
  double toSolver = 1;          // box value times this is the solver's value

  // The user's input for a recalculation.
  timelapse::BoxInput Input() const;
  // Shows a recalculation's result: the tick, the value (through toBox from solver units, when
  // known), the box nearly transparent while nothing determines it, and what may be edited.
  // Every change is made as code (tag -1), unseen by the form's change handlers.
  void Show(const timelapse::BoxView& view, const std::function<double(double)>& toBox) const;
};

// A widget's opacity (1 opaque).
void SetOpacity(QWidget* widget, double opacity);
double Opacity(const QWidget* widget);

// Sets a box or a check box as code (tag -1), unseen by the form's change handlers.
void SetBoxByCode(QDoubleSpinBox* box, double value);
void SetCheckedByCode(QCheckBox* check, bool checked);
