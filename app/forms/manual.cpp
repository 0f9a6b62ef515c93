#include "app/forms/manual.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/forms_man.h"
#include "app/layout_util.h"
#include "app/tool_hooks.h"
#include "core/mount.h"
#include "core/mount_halvorn_az.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "services/astro_format.h"
#include "services/lvm_connector.h"

namespace {

HV::CMountHalvornAz* ConnectedMount() {
  CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
  return device != nullptr ? device->GetMount() : nullptr;
}

QPushButton* ArrowButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setFixedWidth(100);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  b->setFocusPolicy(Qt::NoFocus);  // no key can start a slew
  b->setAutoDefault(false);
  QFont f = b->font();
  f.setPixelSize(48);
  b->setFont(f);
  return b;
}

}  // namespace

Tf_Manual* Tf_Manual::Instance() {
  static Tf_Manual* form = new Tf_Manual;
  return form;
}

Tf_Manual::Tf_Manual(QWidget* parent) : FormBase(parent) {
  setObjectName("Tf_Manual");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* tb = new QWidget(this);
  tb->setObjectName("Tb");
  tb->setFixedHeight(48);
  auto* h = new QHBoxLayout(tb);
  h->setContentsMargins(4, 2, 4, 2);
  BtnBack = new QPushButton(tb);
  BtnBack->setObjectName("BtnBack");
  BtnBack->setMinimumHeight(44);
  BtnBack->setFocusPolicy(Qt::NoFocus);
  title_ = new QLabel(tb);
  title_->setObjectName("LbTitle");
  title_->setAlignment(Qt::AlignCenter);
  h->addWidget(BtnBack);
  h->addWidget(title_, 1);
  h->addSpacing(BtnBack->sizeHint().width());
  SetAlignLeft(BtnBack);
  v->addWidget(tb);

  LbTurnAmount = new QLabel(this);
  LbTurnAmount->setObjectName("LbTurnAmount");
  LbTurnAmount->setAlignment(Qt::AlignCenter);
  QFont big = LbTurnAmount->font();
  big.setPixelSize(40);
  LbTurnAmount->setFont(big);
  LbTurnAmount->setText("---");
  v->addWidget(LbTurnAmount, 1);

  auto* btns = new QWidget(this);
  btns->setObjectName("LayBtns");
  auto* bh = new QHBoxLayout(btns);
  bh->setContentsMargins(0, 0, 0, 2);
  BtnL = ArrowButton(btns, "BtnL");
  BtnR = ArrowButton(btns, "BtnR");
  auto* between = new QWidget(btns);
  between->setObjectName("LayBetweenBtns");
  auto* bv = new QVBoxLayout(between);
  bv->setContentsMargins(5, 0, 5, 0);
  bv->addStretch(1);
  AniRetry = new QProgressBar(between);
  AniRetry->setObjectName("AniRetry");
  AniRetry->setRange(0, 0);  // busy
  AniRetry->setTextVisible(false);
  AniRetry->setFixedHeight(16);
  AniRetry->hide();
  bv->addWidget(AniRetry);
  bv->addSpacing(30);
  BtnReset = new QPushButton(between);
  BtnReset->setObjectName("BtnReset");
  BtnReset->setMinimumHeight(44);
  BtnReset->setFocusPolicy(Qt::NoFocus);
  bv->addWidget(BtnReset);
  bh->addWidget(BtnL);
  bh->addWidget(between, 1);
  bh->addWidget(BtnR);
  v->addWidget(btns, 2);

  fr_StatusFooter = new QFrame(this);
  fr_StatusFooter->setObjectName("fr_StatusFooter");
  fr_StatusFooter->setMinimumHeight(64);
  fr_StatusFooter->setFrameShape(QFrame::NoFrame);
  v->addWidget(fr_StatusFooter);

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
  shared_->alive = false;
  if (connListenerId_ >= 0) CLVMConnector::Instance()->ConnectionChanged.RemoveListener(connListenerId_);
  if (changingListenerId_ >= 0) CLVMConnector::Instance()->ConnectionChanging.RemoveListener(changingListenerId_);
  if (posReader_) posReader_->CancelAndJoin();
}

void Tf_Manual::Retranslate() {
  SetCaption(tr("Manual Control"));
  title_->setText(tr("Manual Control"));
  BtnBack->setText(tr("Back"));
  BtnReset->setText(tr("Zero"));
  BtnL->setText(QString::fromUtf8("\u25C0"));
  BtnR->setText(QString::fromUtf8("\u25B6"));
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
  held_ = 0;
  for (QPushButton* b : {BtnL, BtnR}) b->setDown(false);
  StopReader();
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
  held_ = 0;
  for (QPushButton* b : {BtnL, BtnR}) b->setDown(false);
  if (HV::CMountHalvornAz* mount = ConnectedMount()) mount->StopAxis(0);
  StopReader();
  UpdateUI();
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

void Tf_Manual::StopReader() {
  if (posReader_) {
    posReader_->CancelAndJoin();
    posReader_.reset();
  }
}

void Tf_Manual::StartBgPosRead(bool untilFirstGood) {
  shared_->readFailed = false;
  StopReader();
  // The reader keeps the mount it starts with; a disconnect stops it before the mount goes.
  HV::CMount* mount = ConnectedMount();
  std::shared_ptr<Shared> shared = shared_;
  Tf_Manual* self = this;
  posReader_ = HV::CAsyncTask::Create(
      [mount, shared, self, untilFirstGood](std::shared_ptr<HV::CAsyncTask_Obj> task) {
        if (task->IsCancelled()) return;
        for (;;) {
          double position = 0.0;
          const int rc = mount != nullptr ? mount->GetAxisPosition(0, position) : -1;
          shared->readFailed = rc != 0;
          HV::PostToMainThread([shared, self, rc, position] {
            if (!shared->alive) return;
            if (rc == 0) self->currentPosition_ = position;
            self->UpdateUI();
          });
          if (untilFirstGood && rc == 0) return;
          if (task->WaitForCancel(kReadPauseMs)) return;
          if (task->IsCancelled()) return;
        }
      },
      false);
}

void Tf_Manual::ConnectionChanging(bool connecting) {
  // The device object is about to go: no read may be in flight when it is deleted.
  if (!connecting) {
    held_ = 0;
    StopReader();
  }
}

void Tf_Manual::ConnectionChanged() {
  if (HV::CMountHalvornAz* mount = ConnectedMount()) {
    std::shared_ptr<Shared> shared = shared_;
    Tf_Manual* self = this;
    mount->GetTaskManager().RetryStateChanged.AddListener([shared, self](const HV::MotionTaskRetryState&) {
      HV::PostToMainThread([shared, self] {
        if (shared->alive) self->UpdateUI();
      });
    });
    StartBgPosRead(true);
  } else {
    StopReader();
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
  AniRetry->setVisible((posReader_ != nullptr && shared_->readFailed) || retrying);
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
