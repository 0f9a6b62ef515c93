#include "app/forms/params_timelapse.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>

#include "app/control_tag.h"
#include "app/forms/profile_list.h"
#include "platform/qt/exception_report.h"

void Tf_ParamsTimelapse::InitTimelapse(QComboBox* fps, const std::vector<QCheckBox*>& checks,
                                       const std::vector<QDoubleSpinBox*>& boxes, const std::vector<const char*>& names,
                                       const std::vector<double>& toSolver) {
  fps_.Bind(fps, nullptr);
  fps_.Add(25, "25 (PAL)");
  fps_.Add(30, "30 (NTSC)");
  // Never without a value, even before the first Open loads the last-used values.
  fps_.SelectValue(kDefaultFps);
  names_ = names;
  bindings_.clear();
  for (size_t i = 0; i < names.size(); ++i) bindings_.push_back(SolverBinding{checks[i], boxes[i], names[i], toSolver[i]});
  for (const SolverBinding& b : bindings_) {
    connect(b.check, &QCheckBox::toggled, this, [this, c = b.check] { InputChanged(c); });
    connect(b.box, &QDoubleSpinBox::valueChanged, this, [this, box = b.box] { BoxChange(box); });
    SelectAllOnEnter(b.box);
  }
  connect(fps, &QComboBox::currentIndexChanged, this, [this, fps] { InputChanged(fps); });
  ProfileList()->installEventFilter(this);
}

void Tf_ParamsTimelapse::BoxChange(QObject* sender) {
  if (ChangedByCode(sender)) return;
  // Typing a value fixes it.
  for (const SolverBinding& b : bindings_)
    if (b.box == sender) SetCheckedByCode(b.check, true);
  plat::qt::GuardedCall([this] { BuildParams(nullptr); });
}

QString Tf_ParamsTimelapse::BuildSelects() const {
  std::vector<bool> ticked;
  for (const SolverBinding& b : bindings_) ticked.push_back(b.check->isChecked());
  return QString::fromStdString(timelapse::BuildSelects(names_, ticked));
}

void Tf_ParamsTimelapse::SelectFps(int fps) {
  fps_.SelectValue(fps);
  if (fps_.Combo()->currentIndex() < 0) fps_.SelectValue(kDefaultFps);
}
