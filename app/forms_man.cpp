#include "app/forms_man.h"

#include <algorithm>
#include <cmath>

#include "app/layout_util.h"
#include "platform/std/exception.h"
#include "platform/std/message_bus.h"
#include "services/kvstore.h"

namespace {

// Clears busy and ends the transition however the work ends.
class BusyScope {
 public:
  BusyScope(bool& busy, int& transition) : busy_(busy), transition_(transition) { busy_ = true; }
  ~BusyScope() {
    busy_ = false;
    transition_ = -1;
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
  int& transition_;
};

void Announce(FormBase* form, bool shown, bool byCovering) {
  plat::DefaultMessageBus().Send(FormsManChangeMessage(form, shown, byCovering));
}

}  // namespace

namespace {
CFormsMan* g_override = nullptr;
}

CFormsMan* CFormsMan::Instance() {
  if (g_override != nullptr) return g_override;
  static CFormsMan* manager = new CFormsMan;
  return manager;
}

void CFormsMan::SetInstanceForTesting(CFormsMan* manager) { g_override = manager; }

CFormsMan::CFormsMan() {
  subscription_ = plat::DefaultMessageBus().Subscribe<plat::qt::MainFormChangedMessage>(
      [this](const plat::qt::MainFormChangedMessage& m) { OnMainFormChanged(m.form); });
}

CFormsMan::~CFormsMan() { plat::DefaultMessageBus().Unsubscribe(subscription_); }

FormBase* CFormsMan::GetCurrentForm() const { return stack_.empty() ? mainForm_ : stack_.back(); }

bool CFormsMan::IsOpening() const {
  if (transition_ < 0) throw HV::Exception(kInvalidCall);
  return transition_ != 0;
}

void CFormsMan::CallSaved(FormBase* form) {
  FormBase::CloseHandler& saved = savedOnClose_[form];
  if (saved) saved(nullptr);
}

void CFormsMan::Hook(FormBase* form) {
  if (hooked_.count(form) != 0) return;  // a form shown again keeps its first own handler
  savedOnClose_[form] = form->OnClose;
  form->OnClose = [this](FormBase* sender) { OnFormClose(sender); };
  hooked_.insert(form);
}

void CFormsMan::Show(FormBase* form) {
  if (busy_) throw HV::Exception(kBusy);
  if (form == mainForm_ || std::find(stack_.rbegin(), stack_.rend(), form) != stack_.rend())
    throw HV::Exception(kAlreadyOpen);
  if (!title.isEmpty()) form->SetCaption(title);
  FitFormTitle(form);
  BusyScope scope(busy_, transition_);
  FormBase* previous = GetCurrentForm();
  transition_ = 1;
  CallSaved(previous);
  Announce(previous, false, true);
  transition_ = -1;
  Hook(form);
  stack_.push_back(form);
  CopyWindowBounds(form, previous);
  if (plat::qt::Window* w = plat::qt::Window::Of(previous)) w->ShowPage(form);
  Announce(form, true, false);
}

void CFormsMan::OnFormClose(FormBase* sender) {
  if (busy_) throw HV::Exception(kBusy);
  FormBase* closing = GetCurrentForm();
  // A form that is no longer (or not yet) on top, a timer of a form already closed say.
  if (sender != nullptr && sender != closing) return;
  if (closing == nullptr) return;
  const QRect r = plat::qt::WindowService::GetRect(closing);
  {
    CKVStore store(false);
    store.SetDouble("ui.winrect.x", r.x());
    store.SetDouble("ui.winrect.y", r.y());
    store.SetDouble("ui.winrect.w", r.width());
    store.SetDouble("ui.winrect.h", r.height());
    store.Save();
  }
  BusyScope scope(busy_, transition_);
  transition_ = 0;
  CallSaved(closing);
  Announce(closing, false, false);
  transition_ = -1;
  if (!stack_.empty()) {
    stack_.pop_back();
    FormBase* current = GetCurrentForm();
    CopyWindowBounds(current, closing);
    if (plat::qt::Window* w = plat::qt::Window::Of(closing)) w->ShowPage(current);
    Announce(current, true, true);
  }
}

void CFormsMan::OnMainFormChanged(FormBase* form) {
  if (mainSeen_ || form == nullptr) return;
  mainSeen_ = true;
  mainForm_ = form;
  {
    CKVStore store(false);
    const double x = store.GetDouble("ui.winrect.x", 0);
    const double y = store.GetDouble("ui.winrect.y", 0);
    const double w = store.GetDouble("ui.winrect.w", 0);
    const double h = store.GetDouble("ui.winrect.h", 0);
    // A rectangle that is empty, not finite or absurdly far away (a hand-edited file) is not
    // restored: the window keeps its designed size and place.
    const bool sane = std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e6 && std::fabs(y) < 1e6 &&
                      std::isfinite(w) && std::isfinite(h) && w < 1e6 && h < 1e6;
    if (sane) {
      const float left = static_cast<float>(std::trunc(x)), top = static_cast<float>(std::trunc(y));
      const float right = left + static_cast<float>(w), bottom = top + static_cast<float>(h);
      if (right - left > 0 && bottom - top > 0)
        plat::qt::WindowService::SetRect(form, QRect(static_cast<int>(left), static_cast<int>(top),
                                                     static_cast<int>(right - left),
                                                     static_cast<int>(bottom - top)));
    }
  }
  if (!title.isEmpty()) form->SetCaption(title);
  BusyScope scope(busy_, transition_);
  Hook(form);
  Announce(form, true, false);
}

void CopyWindowBounds(FormBase* destination, const FormBase* source) {
  if (destination != nullptr && source != nullptr && destination != source) destination->resize(source->size());
}
