#include "app/forms/manual.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

#include "app/form_style.h"
#include "app/forms_man.h"
#include "app/layout_util.h"
#include "app/tool_hooks.h"
#include "core/mount.h"
#include "core/mount_halvorn_az.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "services/astro_format.h"
#include "services/lvm_connector.h"
#include "ui_manual.h"

namespace {

HV::CMountHalvornAz* ConnectedMount() {
  CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
  return device != nullptr ? device->GetMount() : nullptr;
}

}  // namespace

namespace {
Tf_Manual* g_testInstance = nullptr;
}  // namespace

Tf_Manual* Tf_Manual::Instance() {
  if (g_testInstance != nullptr) return g_testInstance;
  static Tf_Manual* form = new Tf_Manual;
  return form;
}

void Tf_Manual::SetInstanceForTesting(Tf_Manual* form) { g_testInstance = form; }

Tf_Manual::Tf_Manual(QWidget* parent)
    : FormBase(parent),
      ui_(std::make_unique<Ui::Tf_Manual>()),
      posReader_([this](const CManualPosReader::Reading& r) {
        if (r.ok) currentPosition_ = r.position;
        UpdateUI();
      }) {
  ui_->setupUi(this);
  BtnBack = ui_->BtnBack;
  BtnL = ui_->BtnL;
  BtnR = ui_->BtnR;
  BtnReset = ui_->BtnReset;
  LbTurnAmount = ui_->LbTurnAmount;
  AniRetry = ui_->AniRetry;
  fr_StatusFooter = ui_->fr_StatusFooter;
  FollowDayNightSheet(this, "tools");
  SetAlignLeft(BtnBack);
  AniRetry->hide();

  connect(BtnBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(BtnL, &QPushButton::pressed, this, [this] { plat::qt::GuardedCall([this] { BtnLRMouseDown(-1); }); });
  connect(BtnR, &QPushButton::pressed, this, [this] { plat::qt::GuardedCall([this] { BtnLRMouseDown(+1); }); });
  for (QPushButton* b : {BtnL, BtnR})
    connect(b, &QPushButton::released, this, [this] { plat::qt::GuardedCall([this] { BtnLRMouseUp(); }); });
  connect(BtnReset, &QPushButton::clicked, this, [this] { BtnResetClick(); });
  OnClose = [this](FormBase*) { FormClose(); };
  Retranslate();
  UpdateUI();
}

Tf_Manual::~Tf_Manual() {
  *alive_ = false;
  StopListeningForRetries();
  if (connListenerId_ >= 0) CLVMConnector::Instance()->ConnectionChanged.RemoveListener(connListenerId_);
  if (changingListenerId_ >= 0) CLVMConnector::Instance()->ConnectionChanging.RemoveListener(changingListenerId_);
}

void Tf_Manual::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("Manual Control"));
}

void Tf_Manual::FormShow() {
  CLVMConnector* c = CLVMConnector::Instance();
  if (connListenerId_ < 0)
    connListenerId_ = c->ConnectionChanged.AddListener(
        [this](bool) { plat::qt::GuardedCall([this] { ConnectionChanged(); }); });
  if (changingListenerId_ < 0)
    changingListenerId_ = c->ConnectionChanging.AddListener(
        [this](bool connecting) { plat::qt::GuardedCall([this, connecting] { ConnectionChanging(connecting); }); });
  if (window() != nullptr) window()->installEventFilter(this);
  if (ToolsHooks().refreshFooter) ToolsHooks().refreshFooter(fr_StatusFooter);
  if (c->GetDevice() != nullptr) {
    ListenForRetries();
    StartBgPosRead(true);
  } else {
    OpenConnectPopup({});
  }
  UpdateUI();
}

void Tf_Manual::FormClose() {
  CLVMConnector* c = CLVMConnector::Instance();
  if (connListenerId_ >= 0) c->ConnectionChanged.RemoveListener(connListenerId_);
  if (changingListenerId_ >= 0) c->ConnectionChanging.RemoveListener(changingListenerId_);
  connListenerId_ = changingListenerId_ = -1;
  if (window() != nullptr) window()->removeEventFilter(this);
  ReleaseArrows();
  posReader_.Stop();
  StopListeningForRetries();
  if (HV::CMountHalvornAz* mount = ConnectedMount()) mount->StopAxis(0);
}

void Tf_Manual::FormKeyUp(int key) {
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_Manual::BtnLRMouseDown(int direction) {
  HV::CMountHalvornAz* mount = ConnectedMount();
  if (mount == nullptr) return;
  held_ = direction;
  mount->SlewAxis(0, direction * kSlewSpeed);
  StartBgPosRead(false);
}

void Tf_Manual::BtnLRMouseUp() {
  if (held_ == 0) return;  // already stopped (focus loss, close) or never started
  ReleaseArrows();
  if (HV::CMountHalvornAz* mount = ConnectedMount()) {
    mount->StopAxis(0);
    // The axis runs on until the stop has gone through and it has come to rest: one more
    // reading then, so the angle and Zero use where it stands.
    posReader_.StartAtRest(mount);
  } else {
    posReader_.Stop();
  }
  UpdateUI();
}

void Tf_Manual::ReleaseArrows() {
  held_ = 0;
  for (QPushButton* b : {BtnL, BtnR}) b->setDown(false);
}

void Tf_Manual::changeEvent(QEvent* event) {
  FormBase::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) BtnLRMouseUp();
}

void Tf_Manual::hideEvent(QHideEvent* event) {
  BtnLRMouseUp();
  FormBase::hideEvent(event);
}

bool Tf_Manual::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (t == QEvent::WindowDeactivate || t == QEvent::FocusOut || t == QEvent::Hide ||
      t == QEvent::WindowStateChange)
    plat::qt::GuardedCall([this] { BtnLRMouseUp(); });
  return FormBase::eventFilter(watched, event);
}

void Tf_Manual::BtnResetClick() {
  if (!currentPosition_) return;
  zeroPosition_ = *currentPosition_;
  ShowTurnAmount();
}

void Tf_Manual::StartBgPosRead(bool untilFirstGood) {
  // The reader keeps the mount it starts with; a disconnect stops it before the mount goes.
  posReader_.Start(ConnectedMount(), untilFirstGood);
}

void Tf_Manual::ConnectionChanging(bool connecting) {
  if (connecting) return;
  // The device object is about to go: no read may be in flight when it is deleted.
  const bool wasHeld = held_ != 0;
  ReleaseArrows();
  posReader_.Stop();
  StopListeningForRetries();
  // The disconnect itself sends no stop, and the link may well outlive it (the user's
  // disconnect, a status read that failed once): a held arrow's axis is told to stop first, in
  // one conversation of its own, whatever its answer.
  HV::CMountHalvornAz* mount = ConnectedMount();
  if (wasHeld && mount != nullptr) {
    mount->StopMotionTasks();  // no slew still being retried after the stop
    mount->GetAxisProtocol()->StopAxis(0);
  }
}

void Tf_Manual::ListenForRetries() {
  HV::CMountHalvornAz* mount = ConnectedMount();
  if (mount == nullptr || retryMount_ != nullptr) return;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  Tf_Manual* self = this;
  auto update = [alive, self](const HV::MotionTaskRetryState&) {
    HV::PostToMainThread([alive, self] {
      if (*alive) self->UpdateUI();
    });
  };
  retryListenerId_ = mount->GetTaskManager().RetryStateChanged.AddListener(update);
  retryMount_ = mount;
}

void Tf_Manual::StopListeningForRetries() {
  // Only while the mount listened to is still the connected one (it goes with its device).
  if (retryMount_ != nullptr && retryMount_ == ConnectedMount())
    retryMount_->GetTaskManager().RetryStateChanged.RemoveListener(retryListenerId_);
  retryMount_ = nullptr;
}

void Tf_Manual::ConnectionChanged() {
  if (ConnectedMount() != nullptr) {
    ListenForRetries();
    StartBgPosRead(true);
  } else {
    posReader_.Stop();
  }
  if (ToolsHooks().refreshFooter) ToolsHooks().refreshFooter(fr_StatusFooter);
  UpdateUI();
}

void Tf_Manual::UpdateUI() {
  BtnReset->setEnabled(currentPosition_.has_value());
  bool retrying = false;
  if (HV::CMountHalvornAz* mount = ConnectedMount()) {
    const HV::MotionTaskRetryState state = mount->GetTaskManager().GetRetryState();
    retrying = state.axis[0].HasValue() && state.axis[0].Value();
  }
  AniRetry->setVisible((posReader_.Held() && posReader_.ReadFailed()) || retrying);
  ShowTurnAmount();
}

void Tf_Manual::ShowTurnAmount() {
  if (!currentPosition_) {
    LbTurnAmount->setText("---");
    return;
  }
  const double d = *currentPosition_ - zeroPosition_;
  LbTurnAmount->setText(QString::fromStdString((d < 0 ? "-" : "") + HV::FormatDegMin(std::fabs(d))));
}
