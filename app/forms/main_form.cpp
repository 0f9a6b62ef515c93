#include "app/forms/main_form.h"

#include "app/app_core.h"
#include "app/app_hooks.h"
#include "app/forms_man.h"
#include "app/program.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/window.h"
#include "services/lvm_connector.h"
#include "ui_main_form.h"

Tf_Main* Tf_Main::Instance() {
  static Tf_Main* form = new Tf_Main;
  return form;
}

Tf_Main::Tf_Main(QWidget* parent) : FormBase(parent), ui_(std::make_unique<Ui::Tf_Main>()) {
  ui_->setupUi(this);
  OnClose = [this](FormBase*) { FormClose(); };
  const auto hook = [](std::function<void()> AppHooks::*member) {
    return [member] {
      if (Hooks().*member) (Hooks().*member)();
    };
  };
  connect(ui_->btParamsAP, &QPushButton::clicked, this, hook(&AppHooks::paramsAP));
  connect(ui_->btParamsATL, &QPushButton::clicked, this, hook(&AppHooks::paramsATL));
  connect(ui_->btParamsReg, &QPushButton::clicked, this, hook(&AppHooks::paramsReg));
  connect(ui_->btParamsLong, &QPushButton::clicked, this, hook(&AppHooks::paramsLong));
  connect(ui_->btManual, &QPushButton::clicked, this, hook(&AppHooks::manual));
  connect(ui_->btPolarScope, &QPushButton::clicked, this, hook(&AppHooks::polarScope));
  connect(ui_->btSettings, &QPushButton::clicked, this, hook(&AppHooks::settings));
  firstShow_ = true;
  InitAfterMainForm();
  statusListener_ = CLVMConnector::Instance()->StatusChanged.AddListener(
      [this] { plat::qt::GuardedCall([this] { RefreshMenu(); }); });
}

Tf_Main::~Tf_Main() {
  // The application's main form lives as long as the process; a test's form leaves the event.
  if (statusListener_ >= 0) CLVMConnector::Instance()->StatusChanged.RemoveListener(statusListener_);
}

QPushButton* Tf_Main::Button(const char* objectName) const { return findChild<QPushButton*>(objectName); }

QPushButton* Tf_Main::ButtonForTask(int mode) const {
  switch (mode) {
    case 0: return ui_->btManual;
    case 1: return ui_->btParamsAP;
    case 2: return ui_->btParamsReg;
    case 3: return ui_->btParamsLong;
    case 4: return ui_->btParamsATL;
    default: return nullptr;
  }
}

void SetButtonState(QPushButton* button, bool enabled, bool bold) {
  button->setEnabled(enabled);
  QFont font = button->font();
  font.setBold(bold);
  button->setFont(font);
}

void Tf_Main::FormShow() {
  SetCaption(tr(HV::CAppCore::Instance()->GetAppTitle().toUtf8().constData()));
  if (firstShow_) {
    firstShow_ = false;
    if (CLVMConnector::Instance()->GetDevice() != nullptr) {
      if (Hooks().refreshFooter) Hooks().refreshFooter();
    } else if (Hooks().tryAutoConnect) {
      // The attempt holds the window's thread (a search, a connect): it starts once the window
      // is on the screen and drawn, so the user sees the window, then the footer's connecting.
      plat::qt::RunWhenOnScreen(this, [this] {
        if (Hooks().tryAutoConnect) Hooks().tryAutoConnect([this](int result) { OnAutoConnectDone(result); });
      });
    }
  }
  RefreshMenu();
}

void Tf_Main::OnAutoConnectDone(int) {
  if (Hooks().refreshFooter) Hooks().refreshFooter();
}

void Tf_Main::RefreshMenu() {
  if (Hooks().refreshFooter) Hooks().refreshFooter();
  const bool running = HV::CAppCore::Instance()->IsTaskRunning();
  for (QPushButton* b : {ui_->btManual, ui_->btParamsAP, ui_->btParamsReg, ui_->btParamsLong, ui_->btParamsATL})
    SetButtonState(b, !running, false);
  if (running) {
    const HV::Nullable<DeviceStatus> status = CLVMConnector::Instance()->GetStatus();
    if (QPushButton* b = ButtonForTask(status.Value().state)) SetButtonState(b, true, true);
  }
}

void Tf_Main::FormClose() {
  if (!CFormsMan::Instance()->IsOpening()) DisconnectDevice();
}

void Tf_Main::FormKeyUp(int) {}

void Tf_Main::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr(HV::CAppCore::Instance()->GetAppTitle().toUtf8().constData()));
}
