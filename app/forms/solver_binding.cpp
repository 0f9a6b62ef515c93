#include "app/forms/solver_binding.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGraphicsOpacityEffect>

#include "app/control_tag.h"

timelapse::BoxInput SolverBinding::Input() const { return {check->isChecked(), box->value() * toSolver}; }

void SolverBinding::Show(const timelapse::BoxView& view, const std::function<double(double)>& toBox) const {
  SetCheckedByCode(check, view.ticked);
  if (view.known) SetBoxByCode(box, toBox(view.value));
  SetOpacity(box, view.known ? 1.0 : 0.01);
  check->setEnabled(view.checkEnabled);
  box->setEnabled(view.boxEnabled);
}

void SetOpacity(QWidget* widget, double opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1.0) {
    // An opaque widget needs no effect (and draws faster without one).
    if (effect != nullptr) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

double Opacity(const QWidget* widget) {
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
  return effect != nullptr ? effect->opacity() : 1.0;
}

void SetBoxByCode(QDoubleSpinBox* box, double value) {
  CodeChange change(box);
  box->setValue(value);
}

void SetCheckedByCode(QCheckBox* check, bool checked) {
  CodeChange change(check);
  check->setChecked(checked);
}
