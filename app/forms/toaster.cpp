#include "app/forms/toaster.h"

#include <QFrame>
#include <QLabel>

#include "app/form_style.h"
#include "app/forms_man.h"
#include "platform/std/message_bus.h"
#include "platform/std/translator.h"
#include "ui_toaster.h"

TToaster* TToaster::Instance() {
  static TToaster* toaster = new TToaster(nullptr);
  return toaster;
}

TToaster::TToaster(CFormsMan* formsMan) : ui_(std::make_unique<Ui::TToaster>()), formsMan_(formsMan) {
  ui_->setupUi(this);
  FollowDayNightSheet(ui_->ToastRect, "toast");  // the band's and the text's colours
  ui_->ToastRect->hide();
  fade_ = std::make_unique<plat::qt::OpacityAnimation>(ui_->ToastRect);
  fade_->OnFinish = [this] { FadeFinished(); };
  subscription_ = plat::DefaultMessageBus().Subscribe<FormsManChangeMessage>([this](const FormsManChangeMessage& m) {
    if (!m.Shown) TakeBack();
  });
}

TToaster::~TToaster() {
  plat::DefaultMessageBus().Unsubscribe(subscription_);
  TakeBack();
}

QFrame* TToaster::Band() const { return ui_->ToastRect; }
QLabel* TToaster::Label() const { return ui_->LabMsg; }
bool TToaster::Showing() const { return ui_->ToastRect->parentWidget() != this && ui_->ToastRect->isVisible(); }

void TToaster::TakeBack() {
  fade_->Stop();
  if (ui_->ToastRect->parentWidget() != this) ui_->ToastRect->setParent(this);
  ui_->ToastRect->hide();
}

void TToaster::ShowText(const QString& text) {
  TakeBack();
  CFormsMan* fm = formsMan_ != nullptr ? formsMan_ : CFormsMan::Instance();
  QWidget* form = fm->GetCurrentForm();
  if (form == nullptr) return;
  const int width = static_cast<int>(static_cast<float>(form->width() - 40) * 0.9f);
  ui_->LabMsg->setText(QString::fromStdString(plat::Translate(text.toStdString())));
  const QMargins m = ui_->ToastRect->layout()->contentsMargins();
  const int height = ui_->LabMsg->heightForWidth(width - m.left() - m.right()) + m.top() + m.bottom();
  ui_->ToastRect->setParent(form);
  ui_->ToastRect->setGeometry(static_cast<int>((form->width() - width) * 0.5),
                              static_cast<int>(form->height() * 0.85 - height * 0.5), width, height);
  ui_->ToastRect->raise();
  ui_->ToastRect->show();
  fadingOut_ = false;
  fade_->Start(0.0, kOpacity, kFadeMs);
}

void TToaster::FadeFinished() {
  if (!fadingOut_) {
    fadingOut_ = true;
    fade_->Start(kOpacity, 0.0, kFadeMs, kHoldMs);
  } else {
    TakeBack();
  }
}

void ShowToast(const QString& text) { TToaster::Instance()->ShowText(text); }
