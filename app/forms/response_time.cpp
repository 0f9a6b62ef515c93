#include "app/forms/response_time.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/form_style.h"
#include "app/layout_util.h"
#include "core/mount.h"
#include "core/uart.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "services/lvm_connector.h"
#include "services/response_stats.h"
#include "ui_response_time.h"

namespace {
Tf_ResponseTime* g_testInstance = nullptr;
}  // namespace

Tf_ResponseTime* Tf_ResponseTime::Instance() {
  if (g_testInstance != nullptr) return g_testInstance;
  static Tf_ResponseTime* form = new Tf_ResponseTime;
  return form;
}

void Tf_ResponseTime::SetInstanceForTesting(Tf_ResponseTime* form) { g_testInstance = form; }

Tf_ResponseTime::Tf_ResponseTime(QWidget* parent) : FormBase(parent), ui_(std::make_unique<Ui::Tf_ResponseTime>()) {
  ui_->setupUi(this);
  BtnBack = ui_->BtnBack;
  BtnClear = ui_->BtnClear;
  BtnStartStop = ui_->BtnStartStop;
  Spinner = ui_->Spinner;
  PanelUnavailable = ui_->PanelUnavailable;
  LbUnavailable = ui_->LbUnavailable;
  Content = ui_->Content;
  LsiCmdCount = ui_->LsiCmdCountDetail;
  LsiCmdFailed = ui_->LsiCmdFailedDetail;
  LsiCmdResent = ui_->LsiCmdResentDetail;
  LsiCmdResentSucceed = ui_->LsiCmdResentSucceedDetail;
  LsiLastResp = ui_->LsiLastRespDetail;
  LsiAvgResp = ui_->LsiAvgRespDetail;
  LsiMaxResp = ui_->LsiMaxRespDetail;
  LsiMaxSuccessfulResp = ui_->LsiMaxSuccessfulRespDetail;
  LbH = {ui_->LbH0, ui_->LbH1, ui_->LbH2, ui_->LbH3, ui_->LbH4, ui_->LbH5};
  FollowDayNightSheet(this, "tools");
  SetAlignLeft(BtnBack);
  Spinner->hide();
  PanelUnavailable->hide();

  connect(BtnBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(BtnClear, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { BtnClearClick(); }); });
  connect(BtnStartStop, &QPushButton::clicked, this,
          [this] { plat::qt::GuardedCall([this] { BtnStartStopClick(); }); });
  Timer.OnTimer = [this] { TimerTimer(); };
  OnClose = [this](FormBase*) { Timer.SetEnabled(false); };
  // A mount lives only as long as its connection: forget it before the device goes.
  changingListener_ = CLVMConnector::Instance()->ConnectionChanging.AddListener([this](bool) {
    plat::qt::GuardedCall([this] {
      Timer.SetEnabled(false);
      mount_ = nullptr;
      ShowAvailability();
    });
  });
  Retranslate();
}

Tf_ResponseTime::~Tf_ResponseTime() {
  if (changingListener_ >= 0) CLVMConnector::Instance()->ConnectionChanging.RemoveListener(changingListener_);
}

void Tf_ResponseTime::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("Response Time"));
}

HV::CUART* Tf_ResponseTime::Conversation() const { return dynamic_cast<HV::CUART*>(mount_); }

void Tf_ResponseTime::ShowAvailability() {
  const bool available = Conversation() != nullptr;
  PanelUnavailable->setVisible(!available);
  Content->setVisible(available);
  BtnClear->setVisible(available);
  BtnStartStop->setText(Running() ? "Stop" : "Start");
  Spinner->setVisible(Running());
}

void Tf_ResponseTime::FormShow() {
  ShowAvailability();
  if (Conversation() != nullptr) ShowStatistics();
}

void Tf_ResponseTime::FormKeyUp(int key) {
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_ResponseTime::ShowStatistics() {
  HV::CUART* uart = Conversation();
  if (uart == nullptr) return;
  const HV::ResponseStatTexts t = HV::FormatResponseStats(uart->GetStats());
  LsiCmdCount->setText(QString::fromStdString(t.all));
  LsiCmdFailed->setText(QString::fromStdString(t.failed));
  LsiCmdResent->setText(QString::fromStdString(t.resent));
  LsiCmdResentSucceed->setText(QString::fromStdString(t.resentSucceeded));
  LsiLastResp->setText(QString::fromStdString(t.last));
  LsiAvgResp->setText(QString::fromStdString(t.average));
  LsiMaxResp->setText(QString::fromStdString(t.maximum));
  LsiMaxSuccessfulResp->setText(QString::fromStdString(t.maxSucceeded));
  for (int i = 0; i < 6; ++i) LbH[i]->setText(QString::fromStdString(t.histogram[i]));
}

void Tf_ResponseTime::TestStep() {
  if (mount_ == nullptr) return;
  HV::IAxisProtocol* p = mount_->GetAxisProtocol();
  const int r = std::uniform_int_distribution<int>(0, 1)(random_);
  if (p != nullptr) {
    if (r == 1) {
      p->ReadPosition(0);
    } else {
      p->ReadStatus(0);
    }
  }
  ShowStatistics();
  Timer.SetInterval(static_cast<uint32_t>(std::uniform_int_distribution<int>(1, 99)(random_)));
}

void Tf_ResponseTime::TimerTimer() { plat::qt::GuardedCall([this] { TestStep(); }); }

void Tf_ResponseTime::BtnStartStopClick() {
  if (Conversation() == nullptr) return;
  Timer.SetEnabled(!Timer.Enabled());
  BtnStartStop->setText(Running() ? "Stop" : "Start");
  Spinner->setVisible(Running());
  if (Running()) TestStep();
}

void Tf_ResponseTime::BtnClearClick() {
  if (HV::CUART* uart = Conversation()) uart->ResetStats();
  ShowStatistics();
}
