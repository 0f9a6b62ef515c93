// The form stack: one form is visible at a time in the one window. The main form is the bottom;
// every other form is pushed with Show and leaves through its own Close, which the manager hooks.
// Each showing and hiding is announced with FormsManChangeMessage on the default message bus;
// the window rectangle is kept in the settings ("ui.winrect.*") across runs. A form it shows has
// its header title fitted to the room beside the header's buttons (FitFormTitle). A close of a form
// that is not the current one changes nothing. UI thread only.
#pragma once

#include <QString>

#include <map>
#include <set>
#include <vector>

#include "platform/qt/form_base.h"
#include "platform/qt/window.h"

using plat::qt::FormBase;

struct FormsManChangeMessage {
  FormsManChangeMessage(FormBase* form, bool shown, bool byCovering)
      : Form(form),
        Shown(shown),
        ShownOpened(shown && !byCovering),
        ShownUncovered(shown && byCovering),
        Hidden(!shown),
        HiddenClosed(!shown && !byCovering),
        HiddenCovered(!shown && byCovering) {}
  FormBase* Form;
  bool Shown, ShownOpened, ShownUncovered, Hidden, HiddenClosed, HiddenCovered;
};

class CFormsMan {
 public:
  // The process-wide manager, created on first use.
  static CFormsMan* Instance();
  // Makes Instance answer manager (tests; nullptr restores the process's own).
  static void SetInstanceForTesting(CFormsMan* manager);
  // Tests build their own; each follows the main-form announcement until destroyed.
  CFormsMan();
  ~CFormsMan();
  CFormsMan(const CFormsMan&) = delete;
  CFormsMan& operator=(const CFormsMan&) = delete;

  // When not empty, every form the manager shows gets it as its caption.
  QString title;

  // Pushes form over the current form. Raises "FormsMan busy" inside another transition and
  // "FormsMan form already open" for a form on the stack or the main form.
  void Show(FormBase* form);
  // The close handler installed on every managed form: the current form closes and the one
  // below it is shown again. Raises "FormsMan busy" inside another transition.
  void OnFormClose(FormBase* sender);
  // The window announced its main form (acts on the first announcement only).
  void OnMainFormChanged(FormBase* form);

  FormBase* GetCurrentForm() const;
  // Inside a transition: true while opening, false while closing; else "FormsMan invalid call".
  bool IsOpening() const;

  static constexpr const char* kBusy = "FormsMan busy";
  static constexpr const char* kAlreadyOpen = "FormsMan form already open";
  static constexpr const char* kInvalidCall = "FormsMan invalid call";

 private:
  void Hook(FormBase* form);
  void CallSaved(FormBase* form);

  std::map<FormBase*, FormBase::CloseHandler> savedOnClose_;
  std::set<FormBase*> hooked_;
  std::vector<FormBase*> stack_;
  FormBase* mainForm_ = nullptr;
  bool busy_ = false;
  int transition_ = -1;
  bool mainSeen_ = false;
  int subscription_ = 0;
};

// The destination takes the source's client size (both are pages of the one window, so the
// window rectangle is already shared).
void CopyWindowBounds(FormBase* destination, const FormBase* source);
