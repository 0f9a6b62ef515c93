// The forms' tag convention: code that sets a control itself marks the control with tag -1
// for the time of the change, and the form's change handlers ignore a control whose tag is -1,
// so only the user's own changes rebuild what depends on them. UI thread only.
#pragma once

#include <QObject>
#include <QVariant>

// The control's tag (0 when never set).
inline int ControlTag(const QObject* control) {
  return control != nullptr ? control->property("lumiTag").toInt() : 0;
}
inline void SetControlTag(QObject* control, int tag) {
  if (control != nullptr) control->setProperty("lumiTag", tag);
}
// True while code, not the user, changes the control.
inline bool ChangedByCode(const QObject* control) { return ControlTag(control) == -1; }

// Tag -1 on the control for its own lifetime, back to 0 after.
class CodeChange {
 public:
  explicit CodeChange(QObject* control) : control_(control) { SetControlTag(control_, -1); }
  ~CodeChange() { SetControlTag(control_, 0); }
  CodeChange(const CodeChange&) = delete;
  CodeChange& operator=(const CodeChange&) = delete;

 private:
  QObject* control_;
};
