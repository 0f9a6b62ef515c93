#include "app/forms/status_footer.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

#include "app/app_core.h"
#include "app/form_style.h"
#include "app/forms/connect_popup.h"
#include "app/forms/toaster.h"
#include "app/message_dlg.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/formatters.h"
#include "platform/std/message_bus.h"
#include "platform/std/time_source.h"
#include "services/lvm_connector.h"
#include "ui_status_footer.h"

namespace {

QString& StoredMessage() {
  static QString message;
  return message;
}

QString Tr(const char* text) { return Tfr_StatusFooter::tr(text); }

// Whole seconds as h:mm:ss, the hours not wrapped at a day.
QString HoursMinutesSeconds(double seconds) {
  const int64_t total = std::llround(std::max(0.0, seconds));
  return QString("%1:%2:%3")
      .arg(total / 3600)
      .arg((total / 60) % 60, 2, 10, QChar('0'))
      .arg(total % 60, 2, 10, QChar('0'));
}

}  // namespace

void SetFooterMessage(const QString& text) {
  StoredMessage() = text;
  plat::DefaultMessageBus().Send(FooterMsgChangedMessage{text});
}

QString FooterMessage() { return StoredMessage(); }

Tfr_StatusFooter::Tfr_StatusFooter(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::Tfr_StatusFooter>()) {
  ui_->setupUi(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  baseFontSize_ = ui_->BtnConnection->font().pointSizeF();
  ui_->BottomToolBar->setFixedHeight(kBarHeight);
  ui_->tbMessage->setFixedHeight(kMessageHeight);
  QFont small = ui_->lbMessage->font();
  small.setPointSizeF(std::max(1.0, baseFontSize_ - 2.0));
  ui_->lbMessage->setFont(small);
  connect(ui_->btnClose, &QPushButton::clicked, this, [] { SetFooterMessage(QString()); });
  connect(ui_->BtnConnection, &QPushButton::clicked, this, [this] { ConnectionClick(); });
  connect(ui_->BtnPowerLevel, &QPushButton::clicked, this, [this] { PowerOrStatusClick(false); });
  connect(ui_->BtnStatus, &QPushButton::clicked, this, [this] { PowerOrStatusClick(true); });
  FollowDayNightSheet(this, "footer");
  ui_->BtnConnection->installEventFilter(this);
  ShowMessage(StoredMessage());
  Refresh();
  CLVMConnector* c = CLVMConnector::Instance();
  const auto refresh = [this] { plat::qt::GuardedCall([this] { Refresh(); }); };
  statusListener_ = c->StatusChanged.AddListener(refresh);
  connectionListener_ = c->ConnectionChanged.AddListener([refresh](bool) { refresh(); });
  messageSubscription_ = plat::DefaultMessageBus().Subscribe<FooterMsgChangedMessage>(
      [this](const FooterMsgChangedMessage& m) { ShowMessage(m.text); });
  // A connect holds the window's thread from here to its end: "Connecting..." is painted now or
  // never.
  connectingListener_ = c->ConnectingChanged.AddListener([this, refresh](bool connecting) {
    refresh();
    if (connecting && isVisible()) repaint();
  });
}

Tfr_StatusFooter::~Tfr_StatusFooter() {
  CLVMConnector* c = CLVMConnector::Instance();
  c->StatusChanged.RemoveListener(statusListener_);
  c->ConnectionChanged.RemoveListener(connectionListener_);
  c->ConnectingChanged.RemoveListener(connectingListener_);
  plat::DefaultMessageBus().Unsubscribe(messageSubscription_);
}

QPushButton* Tfr_StatusFooter::ConnectionButton() const { return ui_->BtnConnection; }
QPushButton* Tfr_StatusFooter::PowerButton() const { return ui_->BtnPowerLevel; }
QPushButton* Tfr_StatusFooter::StatusButton() const { return ui_->BtnStatus; }
QPushButton* Tfr_StatusFooter::CloseButton() const { return ui_->btnClose; }
QLabel* Tfr_StatusFooter::MessageLabel() const { return ui_->lbMessage; }
bool Tfr_StatusFooter::MessageShown() const { return !ui_->tbMessage->isHidden(); }
QString Tfr_StatusFooter::ConnectionState() const {
  return ui_->BtnConnection->property("connState").toString();
}

void Tfr_StatusFooter::ShowMessage(const QString& text) {
  if (ui_->lbMessage->text() == text && MessageShown() == !text.isEmpty()) return;
  ui_->lbMessage->setText(text);
  ui_->tbMessage->setVisible(!text.isEmpty());
  setFixedHeight(kBarHeight + 1 + (text.isEmpty() ? 0 : kMessageHeight));
}

void Tfr_StatusFooter::Refresh() {
  CLVMConnector* c = CLVMConnector::Instance();
  const bool connected = c->GetDevice() != nullptr;
  QPushButton* b = ui_->BtnConnection;
  const QString oldText = b->text();
  const double oldFontSize = connectionFontSize_;
  if (connected)
    b->setText(QString::fromStdString(c->GetDeviceName()));
  else if (c->IsConnecting())
    b->setText(Tr("Connecting") + "...");
  else
    b->setText(Tr("Not Connected"));
  const QString state = connected ? "connected" : "disconnected";
  connectionFontSize_ = std::max(1.0, connected ? baseFontSize_ - 2.5 : baseFontSize_);
  SetStyleProperty(b, "connState", state);
  if (b->text() != oldText || connectionFontSize_ != oldFontSize) FitConnectionText();
  const HV::Nullable<DeviceStatus> status = c->GetStatus();
  ui_->BtnPowerLevel->setText(
      status.HasValue()
          ? QString::fromStdString(plat::qt::FormatFloat(
                "0.00V", std::max(status.Value().voltage1, status.Value().voltage2)))
          : QString("---"));
  ui_->BtnStatus->setVisible(HV::CAppCore::Instance()->IsTaskRunning());
}

void Tfr_StatusFooter::FitConnectionText() {
  QPushButton* b = ui_->BtnConnection;
  QFont font = b->font();
  double size = connectionFontSize_;
  font.setPointSizeF(size);
  // Only a shown button has its width from the layout.
  if (b->isVisible()) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    // What the button's frame and padding take of its width, as its style measures it.
    constexpr int kProbe = 1000;
    const int frame =
        b->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(kProbe, b->height()), b).width() - kProbe;
    const double room = b->width() - std::max(0, frame);
    while (size > kMinFontSize && QFontMetricsF(font).horizontalAdvance(b->text()) > room) {
      size = std::max(kMinFontSize, size - 0.5);
      font.setPointSizeF(size);
    }
  }
  if (b->font() != font) b->setFont(font);
}

bool Tfr_StatusFooter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->BtnConnection && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                                         event->type() == QEvent::StyleChange))
    FitConnectionText();
  return QFrame::eventFilter(watched, event);
}

void Tfr_StatusFooter::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    ui_->retranslateUi(this);
    Refresh();
    // The texts were replaced behind Refresh's back, so it may not see a change.
    FitConnectionText();
  }
  QFrame::changeEvent(event);
}

void Tfr_StatusFooter::ConnectionClick() {
  QPointer<Tfr_StatusFooter> self(this);
  ShowConnectPopup([self](int result) {
    if (self) self->OnConnectDone(result);
  });
}

void Tfr_StatusFooter::OnConnectDone(int) { Refresh(); }

void Tfr_StatusFooter::PowerOrStatusClick(bool taskStatus) {
  queryTaskStatus_ = taskStatus;
  if (CLVMConnector::Instance()->GetDevice() != nullptr) {
    QueryStatus(0);
    return;
  }
  QPointer<Tfr_StatusFooter> self(this);
  ShowConnectPopup([self](int result) {
    if (self) self->QueryStatus(result);
  });
}

void Tfr_StatusFooter::QueryStatus(int result) {
  CLVMConnector* c = CLVMConnector::Instance();
  if (result != 0 || c->GetDevice() == nullptr) return;
  if (c->GetDevice()->ReadStatus(nullptr) != 0) {
    ShowToast(Tr("Communication error"));
    c->Disconnect();
  } else if (!queryTaskStatus_) {
    ShowToast(Tr("Updated power level"));
  } else {
    // The task may have ended since the button was shown, or this connection holds no record
    // of it: then there is nothing to report and no dialog opens.
    const HV::Nullable<TaskParams> task = c->GetTaskParams();
    const HV::Nullable<DeviceStatus> status = c->GetStatus();
    if (task.HasValue() && status.HasValue() && status.Value().state != 0) {
      MessageDlgX_Proceed(QString::fromStdString(HV::GetTaskModeName(task.Value().mode)),
                          TaskStatusText(task.Value(), status, plat::WallMs()), "OK", QString(), nullptr);
    }
  }
  Refresh();
}

QString Tfr_StatusFooter::TaskStatusText(const TaskParams& task, const HV::Nullable<DeviceStatus>& status,
                                         int64_t nowWallMs) {
  TaskProgress p;
  ComputeTaskProgress(p, task, status.HasValue() ? &status.Value() : nullptr);
  QString text = Tr("Photos taken") + ": " + QString::number(p.deviceCount);
  if (!p.unlimited) text += "/" + QString::number(p.photoLimit);
  text += "\r\n" + Tr("Progress") + ": ";
  if (p.unlimited) return text + Tr("Unlimited Photos");
  const double total = p.period * p.photoLimit;
  double percent = 0, remaining = 0;
  if (total > 0 && std::isfinite(total) && std::isfinite(p.elapsed)) {
    percent = std::trunc(p.elapsed / total * 100.0);
    remaining = std::max(0.0, total - p.elapsed);
  } else {
    percent = p.countReached ? 100 : 0;
  }
  text += QString::number(static_cast<int64_t>(percent)) + "%";
  const int64_t endMs = nowWallMs + static_cast<int64_t>(std::trunc(remaining)) * 1000;
  const plat::qt::DateTime now = plat::qt::LocalDateTime(nowWallMs);
  const plat::qt::DateTime end = plat::qt::LocalDateTime(endMs);
  const bool today = now.year == end.year && now.month == end.month && now.day == end.day;
  text += "\r\n" + HoursMinutesSeconds(remaining) + "   |   " +
          QString::fromStdString(plat::qt::FormatDateTime(today ? "hh:nn AM/PM" : "ddd hh:nn AM/PM", end));
  return text;
}
