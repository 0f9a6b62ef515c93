#include "app/forms/response_time.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/layout_util.h"
#include "core/mount.h"
#include "core/uart.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "services/lvm_connector.h"
#include "services/response_stats.h"

namespace {

constexpr const char* kCaptions[14] = {"Count", "All", "Failed", "Resent", "Resent and Successful",
                                       "Response Time (ms)", "Most Recent", "Average", "Maximum",
                                       "Maximum of Successful", "Test Communication", "", "", ""};
constexpr const char* kHistogram[6] = {"<50", "<100", "<150", "<200", "<250", "<Inf"};

}  // namespace

Tf_ResponseTime* Tf_ResponseTime::Instance() {
  static Tf_ResponseTime* form = new Tf_ResponseTime;
  return form;
}

Tf_ResponseTime::Tf_ResponseTime(QWidget* parent) : FormBase(parent) {
  setObjectName("Tf_ResponseTime");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* tb = new QWidget(this);
  tb->setFixedHeight(48);
  auto* h = new QHBoxLayout(tb);
  h->setContentsMargins(4, 2, 4, 2);
  BtnBack = new QPushButton(tb);
  BtnBack->setObjectName("BtnBack");
  BtnBack->setMinimumHeight(44);
  title_ = new QLabel(tb);
  title_->setAlignment(Qt::AlignCenter);
  BtnClear = new QPushButton(tb);
  BtnClear->setObjectName("BtnClear");
  BtnClear->setMinimumHeight(44);
  h->addWidget(BtnBack);
  h->addWidget(title_, 1);
  h->addWidget(BtnClear);
  SetAlignLeft(BtnBack);
  v->addWidget(tb);

  auto* body = new QWidget(this);
  auto* stack = new QStackedLayout(body);
  stack->setStackingMode(QStackedLayout::StackAll);
  Content = new QWidget(body);
  auto* grid = new QGridLayout(Content);
  grid->setContentsMargins(10, 6, 10, 6);
  grid->setVerticalSpacing(8);
  QLabel** values[8] = {&LsiCmdCount, &LsiCmdFailed, &LsiCmdResent, &LsiCmdResentSucceed,
                        &LsiLastResp, &LsiAvgResp, &LsiMaxResp, &LsiMaxSuccessfulResp};
  const char* names[8] = {"LsiCmdCount", "LsiCmdFailed", "LsiCmdResent", "LsiCmdResentSucceed",
                          "LsiLastResp", "LsiAvgResp", "LsiMaxResp", "LsiMaxSuccessfulResp"};
  int row = 0, value = 0;
  for (int i = 0; i < 10; ++i) {
    captions_[i] = new QLabel(Content);
    const bool header = i == 0 || i == 5;
    if (header) {
      QFont f = captions_[i]->font();
      f.setBold(true);
      captions_[i]->setFont(f);
      grid->addWidget(captions_[i], row++, 0, 1, 2);
      continue;
    }
    grid->addWidget(captions_[i], row, 0);
    *values[value] = new QLabel("0", Content);
    (*values[value])->setObjectName(names[value]);
    (*values[value])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(*values[value], row++, 1);
    ++value;
  }
  auto* hist = new QWidget(Content);
  hist->setObjectName("GridHistogram");
  auto* hg = new QGridLayout(hist);
  hg->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 6; ++i) {
    auto* cap = new QLabel(kHistogram[i], hist);
    cap->setObjectName(QString("LabH%1").arg(i));
    cap->setAlignment(Qt::AlignCenter);
    LbH[i] = new QLabel("-", hist);
    LbH[i]->setObjectName(QString("LbH%1").arg(i));
    LbH[i]->setAlignment(Qt::AlignCenter);
    LbH[i]->setEnabled(false);
    hg->addWidget(cap, 0, i);
    hg->addWidget(LbH[i], 1, i);
  }
  grid->addWidget(hist, row++, 0, 1, 2);
  grid->setRowStretch(row++, 1);
  captions_[10] = new QLabel(Content);
  grid->addWidget(captions_[10], row, 0);
  Spinner = new QProgressBar(Content);
  Spinner->setRange(0, 0);
  Spinner->setTextVisible(false);
  Spinner->setFixedHeight(12);
  Spinner->hide();
  grid->addWidget(Spinner, row++, 1);
  BtnStartStop = new QPushButton("Start", Content);
  BtnStartStop->setObjectName("BtnStartStop");
  BtnStartStop->setMinimumHeight(48);
  grid->addWidget(BtnStartStop, row++, 0, 1, 2);
  stack->addWidget(Content);
  PanelUnavailable = new QLabel(body);
  PanelUnavailable->setObjectName("PanelUnavailable");
  PanelUnavailable->setAlignment(Qt::AlignCenter);
  PanelUnavailable->setAutoFillBackground(true);
  stack->addWidget(PanelUnavailable);
  PanelUnavailable->hide();
  v->addWidget(body, 1);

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
  SetCaption(tr("Response Time"));
  title_->setText(tr("Response Time"));
  BtnBack->setText(tr("Back"));
  BtnClear->setText(tr("Clear All"));
  for (int i = 0; i < 11; ++i)
    if (captions_[i] != nullptr) captions_[i]->setText(tr(kCaptions[i]));
  PanelUnavailable->setText(tr("Statistics Unavailable"));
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
