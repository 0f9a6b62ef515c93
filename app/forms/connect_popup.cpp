#include "app/forms/connect_popup.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QListWidget>

#include <algorithm>

#include "app/app_core.h"
#include "app/busy_cursor.h"
#include "app/form_style.h"
#include "app/forms_man.h"
#include "app/layout_util.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/form_base.h"
#include "platform/qt/keys.h"
#include "platform/std/message_bus.h"
#include "services/connector_util.h"
#include "services/dlog.h"
#include "services/lvm_connector.h"
#include "services/wifi_util.h"
#include "ui_connect_popup.h"

namespace {

Tf_ConnectPopup*& TestInstance() {
  static Tf_ConnectPopup* popup = nullptr;
  return popup;
}

QString Tr(const char* text) { return Tf_ConnectPopup::tr(text); }

// The brand's device name kept whole, so that no line ends inside it: no-break spaces, and a
// word joiner after each punctuation mark or symbol within it ("Rodu/2z" would break after its
// slash).
QString Unbroken(const QString& name) {
  QString out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    out += c == QChar(' ') ? QChar(0x00A0) : c;
    if ((c.isPunct() || c.isSymbol()) && i + 1 < name.size()) out += QChar(0x2060);
  }
  return out;
}

// Lays out the overlay at once, as the event loop would later: the innermost boxes first, since
// each one's new size changes the box around it.
void LayOutNow(QWidget* overlay) {
  const QList<QWidget*> inside = overlay->findChildren<QWidget*>();
  for (auto it = inside.rbegin(); it != inside.rend(); ++it)
    if (QLayout* layout = (*it)->layout()) layout->activate();
  if (QLayout* layout = overlay->layout()) layout->activate();
}

}  // namespace

void ShowConnectPopup(ConnectDoneCallback done) { Tf_ConnectPopup::Instance()->Open(std::move(done)); }

void TryAutoConnect(ConnectDoneCallback done) { Tf_ConnectPopup::Instance()->AutoConnect(std::move(done)); }

Tf_ConnectPopup* Tf_ConnectPopup::Instance() {
  if (TestInstance() != nullptr) return TestInstance();
  static Tf_ConnectPopup* popup = new Tf_ConnectPopup;
  return popup;
}

void Tf_ConnectPopup::SetInstanceForTesting(Tf_ConnectPopup* popup) { TestInstance() = popup; }

std::function<void(const QString&, const QString&)>& Tf_ConnectPopup::HelpOpener() {
  static std::function<void(const QString&, const QString&)> opener;
  return opener;
}

Tf_ConnectPopup::Tf_ConnectPopup(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::Tf_ConnectPopup>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_DontShowOnScreen);
  FollowDayNightSheet(ui_->LayPopup, "connect");
  ui_->AniIndicator->setVisible(false);
  ui_->layHelp->setVisible(false);
  ui_->lbNotFound->setVisible(false);  // only after a search that found nothing
  ui_->lbDeviceName->setVisible(false);
  ui_->lbWifi->setVisible(false);
  ui_->cbWifiOff->setVisible(false);
  connect(ui_->BtnAction, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { ActionClick(); }); });
  connect(ui_->btnCancel, &QPushButton::clicked, this, [this] {
    popupResult_ = 2;
    HidePopup();
  });
  connect(ui_->lstDevices, &QListWidget::itemClicked, this,
          [this] { plat::qt::GuardedCall([this] { ItemClick(); }); });
  connect(ui_->lbHelp, &QPushButton::clicked, this, [this] { HelpClick(); });
  connect(ui_->cbWifiOff, &QCheckBox::toggled, this, [this](bool checked) {
    if (ui_->cbWifiOff->property("settingUp").toBool()) return;
    HV::CAppCore::Instance()->SetDisconnectWifiOff(checked);
  });
  // Back from another program (the system's network settings, say): while the popup is shown,
  // the lines about the device and the network are read again.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { OnApplicationStateChanged(state); });
  tmUIRefresh_.SetInterval(1);
  tmUIRefresh_.SetEnabled(false);
  tmUIRefresh_.OnTimer = [this] {
    tmUIRefresh_.SetEnabled(false);
    DoConnect();
  };
}

Tf_ConnectPopup::~Tf_ConnectPopup() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
  // The overlay may sit on a host form that outlives the popup (tests).
  if (ui_->LayPopup->parent() != this) delete ui_->LayPopup;
}

QWidget* Tf_ConnectPopup::Overlay() const { return ui_->LayPopup; }
QWidget* Tf_ConnectPopup::Card() const { return ui_->LayPopupContent; }
QLabel* Tf_ConnectPopup::StateLabel() const { return ui_->LbState; }
QPushButton* Tf_ConnectPopup::ActionButton() const { return ui_->BtnAction; }
QPushButton* Tf_ConnectPopup::CancelButton() const { return ui_->btnCancel; }
QPushButton* Tf_ConnectPopup::HelpLink() const { return ui_->lbHelp; }
QListWidget* Tf_ConnectPopup::DeviceList() const { return ui_->lstDevices; }
QCheckBox* Tf_ConnectPopup::WifiOffBox() const { return ui_->cbWifiOff; }
QLabel* Tf_ConnectPopup::Label(const char* objectName) const { return ui_->LayPopup->findChild<QLabel*>(objectName); }

bool Tf_ConnectPopup::Connected() const { return CLVMConnector::Instance()->GetDevice() != nullptr; }

// Only the value 1 names the serial port; anything else, a hand-edited value included, is the
// network, in every step alike.
bool Tf_ConnectPopup::Serial() const { return CConnectorUtil::Instance().GetCommType() == 1; }

void Tf_ConnectPopup::Open(ConnectDoneCallback done) {
  doneCallback_ = std::move(done);
  foundDevices_.clear();
  ui_->lstDevices->clear();
  ui_->lstDevices->setCurrentRow(-1);
  UpdateButtons();
  const bool connected = Connected();
  ui_->LbState->setText(connected ? Tr("Connected") : Tr("Not Connected"));
  ui_->BtnAction->setText(connected ? Tr("Disconnect") : Tr("Connect"));
  ui_->AniIndicator->setVisible(false);
  ui_->layHelp->setVisible(false);
  RefreshInfo();
  SetShown(true);
}

void Tf_ConnectPopup::AutoConnect(ConnectDoneCallback done) {
  // The user is working in the shown popup: a silent attempt must not take over its callback
  // or empty the list under them.
  if (popupState_ != kHidden) return;
  doneCallback_ = std::move(done);
  foundDevices_.clear();
  ui_->lstDevices->clear();
  ui_->lstDevices->setCurrentRow(-1);
  if (!Connected()) ActionClick();
}

void Tf_ConnectPopup::SetShown(bool show) {
  if (show) {
    plat::qt::FormBase* host = CFormsMan::Instance()->GetCurrentForm();
    if (host == nullptr) return;
    host_ = host;
    const QSize size = host->size();
    ui_->LayPopupContent->setFixedSize(std::min(500, static_cast<int>(size.width() * 0.822)),
                                       std::min(500, static_cast<int>(size.height() * 0.697)));
    ui_->LayPopup->setParent(host);
    ui_->LayPopup->setGeometry(host->rect());
    ui_->LayPopup->show();
    ui_->LayPopup->raise();
    // The host's events, and the keys and focus of its whole window, pass eventFilter.
    QCoreApplication::instance()->installEventFilter(this);
    // The keyboard works the popup alone while it is shown: the focus moves onto its card and
    // keys meant for anything below it are held back (see eventFilter).
    savedFocus_ = host->window()->focusWidget();
    ui_->LayPopupContent->setFocus(Qt::PopupFocusReason);
    popupState_ = kShown;
    if (!Connected()) ActionClick();
  } else {
    QCoreApplication::instance()->removeEventFilter(this);
    host_ = nullptr;
    ui_->LayPopup->hide();
    ui_->LayPopup->setParent(this);
    ui_->layHolder->addWidget(ui_->LayPopup);
    if (savedFocus_ && savedFocus_->isVisible()) savedFocus_->setFocus(Qt::PopupFocusReason);
    savedFocus_ = nullptr;
    popupState_ = kHidden;
    if (doneCallback_) {
      const ConnectDoneCallback done = doneCallback_;
      done(popupResult_);
    }
  }
}

void Tf_ConnectPopup::HidePopup() {
  if (popupState_ == kShown) SetShown(false);
}

void Tf_ConnectPopup::OnApplicationStateChanged(Qt::ApplicationState state) {
  if (popupState_ == kShown && state == Qt::ApplicationActive) plat::qt::GuardedCall([this] { RefreshInfo(); });
}

bool Tf_ConnectPopup::eventFilter(QObject* watched, QEvent* event) {
  if (popupState_ != kShown || !host_) return false;
  if (watched != host_) return FilterBelow(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
      ui_->LayPopup->setGeometry(host_->rect());
      break;
    case QEvent::Hide:
      // A minimised window (or one on another desktop) hides its forms only for a while: the
      // popup stays as it is, with its caller waiting.
      if (!event->spontaneous()) CancelHost();
      break;
    case QEvent::Show:
      // Back from a minimise: the device and network lines are read again.
      if (event->spontaneous()) plat::qt::GuardedCall([this] { RefreshInfo(); });
      break;
    case QEvent::Close:
      // The form the popup was opened over went away: the popup ends as if cancelled.
      CancelHost();
      break;
    default:
      break;
  }
  return popupState_ == kShown && FilterBelow(watched, event);
}

// Events of the whole application while the popup is shown: a key for a widget of the host's
// window outside the popup (the host itself, the button that opened the popup...) goes nowhere,
// Back there leaving the popup; the focus stays among the popup's own controls.
bool Tf_ConnectPopup::FilterBelow(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::FocusIn) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != host_->window()) return false;
  QWidget* overlay = ui_->LayPopup;
  const bool inside = widget == overlay || overlay->isAncestorOf(widget);
  switch (type) {
    case QEvent::KeyPress:
      if (inside) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
        FocusNextInside(widget, key == Qt::Key_Tab);
      }
      return true;
    case QEvent::KeyRelease:
      if (inside) return false;
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Back) {
        popupResult_ = 2;
        HidePopup();
      }
      return true;
    case QEvent::FocusIn:
      if (!inside) ui_->LayPopupContent->setFocus(Qt::PopupFocusReason);
      return false;
    default:
      return false;
  }
}

// Tab and Back-Tab go round the popup's controls that take the focus, never below it.
void Tf_ConnectPopup::FocusNextInside(QWidget* from, bool forward) {
  QWidget* overlay = ui_->LayPopup;
  QWidget* w = from;
  for (int guard = 0; guard < 1000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w == nullptr || w == from) return;
    if (overlay->isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

void Tf_ConnectPopup::CancelHost() {
  if (popupState_ != kShown) return;
  tmUIRefresh_.SetEnabled(false);
  popupResult_ = 2;
  HidePopup();
}

void Tf_ConnectPopup::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) ui_->retranslateUi(this);
  QWidget::changeEvent(event);
}

void Tf_ConnectPopup::ActionClick() {
  UpdateButtons();
  if (Connected()) {
    CLVMConnector::Instance()->Disconnect();
    plat::DefaultMessageBus().Send(UserDisconnectMessage{});
    popupResult_ = 0;
    HidePopup();
  } else if (Serial()) {
    StartConnect();
  } else {
    SearchDevices();
  }
}

void Tf_ConnectPopup::UpdateButtons() {
  const bool connected = Connected();
  const bool serial = Serial();
  ui_->layList->setVisible(!connected && !serial);
  ui_->BtnAction->setText(serial ? Tr("Connect") : Tr("Find Devices"));
  ui_->cbWifiOff->setVisible(connected);
  ui_->cbWifiOff->setProperty("settingUp", true);
  ui_->cbWifiOff->setChecked(HV::CAppCore::Instance()->GetDisconnectWifiOff());
  ui_->cbWifiOff->setProperty("settingUp", false);
}

void Tf_ConnectPopup::RefreshInfo() {
  const bool connected = Connected();
  ui_->lbDeviceName->setVisible(connected);
  ui_->lbDeviceName->setText(
      Tr("Device: %s").replace("%s", QString::fromStdString(CLVMConnector::Instance()->GetDeviceName())));
  const bool available = IsWifiAvailable();
  const QString ssid = available ? QString::fromStdString(GetWifiSsid()) : QString();
  ui_->lbWifi->setVisible(available);
  if (available) ui_->lbWifi->setText(ssid.isEmpty() ? Tr("WiFi not connected") : Tr("WiFi SSID: %s").replace("%s", ssid));
}

void Tf_ConnectPopup::SearchDevices() {
  ui_->BtnAction->setEnabled(false);
  ui_->btnCancel->setEnabled(false);
  ui_->LbState->setText(Tr("Searching") + "...");
  // While searching, neither the last search's "No Device Found" nor its help.
  ui_->lbNotFound->setVisible(false);
  ui_->lbHelp->setVisible(false);
  foundDevices_.clear();
  ui_->lstDevices->clear();
  ui_->lstDevices->setCurrentRow(-1);
  // The search holds the window's thread: the whole popup, laid out anew for the lines just
  // hidden, is painted in its searching state first.
  PaintNow();
  {
    BusyCursor busy;
    foundDevices_ = HV::FindDevices(true);
  }
  ui_->lbNotFound->setVisible(foundDevices_.empty());
  ui_->lbHelp->setVisible(foundDevices_.empty());
  for (const HV::FoundDevice& d : foundDevices_) {
    auto* item = new QListWidgetItem(QString::fromStdString(d.name) + "\n" + QString::fromStdString(d.ip));
    item->setSizeHint(QSize(0, 44));
    ui_->lstDevices->addItem(item);
  }
  ui_->LbState->setText(Tr("Devices in network"));
  UpdateButtons();
  ui_->BtnAction->setEnabled(true);
  ui_->btnCancel->setEnabled(true);
  if (foundDevices_.size() == 1) {
    ui_->lstDevices->setCurrentRow(0);
    StartConnect();
  }
}

void Tf_ConnectPopup::PaintNow() {
  if (popupState_ != kShown) return;
  LayOutNow(ui_->LayPopup);
  ui_->LayPopup->repaint();
}

void Tf_ConnectPopup::ItemClick() {
  UpdateButtons();
  if (ui_->lstDevices->currentRow() >= 0) StartConnect();
}

void Tf_ConnectPopup::StartConnect() {
  ui_->LbState->setText(Tr("Connecting") + "...");
  ui_->AniIndicator->setVisible(true);
  ui_->layHelp->setVisible(false);
  ui_->BtnAction->setEnabled(false);
  ui_->btnCancel->setEnabled(false);
  RefreshInfo();
  PaintNow();
  tmUIRefresh_.SetEnabled(true);
}

void Tf_ConnectPopup::DoConnect() {
  CLVMConnector* c = CLVMConnector::Instance();
  CConnectorUtil& settings = CConnectorUtil::Instance();
  std::unique_ptr<HV::StreamCommParam> param;
  std::string target;
  if (Serial()) {
    auto serial = std::make_unique<HV::SerialStreamCommParam>();
    serial->portName = settings.GetSerialName();
    target = serial->portName;
    param = std::move(serial);
  } else {
    // The list may have been refilled since the row was picked: an index outside it connects
    // to nothing.
    const int row = ui_->lstDevices->currentRow();
    if (row >= 0 && static_cast<size_t>(row) < foundDevices_.size()) {
      auto udp = std::make_unique<HV::UDPStreamCommParam>();
      udp->host = foundDevices_[static_cast<size_t>(row)].ip;
      target = udp->host;
      param = std::move(udp);
    }
  }
  bool connected = false;
  if (param) {
    param->timeoutMs = settings.GetTimeoutMs();
    const HV::Nullable<HV::ConnectorOptions> options = c->PrepareCommParam(*param);
    if (options.HasValue()) {
      BusyCursor busy;
      c->Connect(param.get(), options.Value());
      connected = c->IsConnected();
    }
  }
  if (!connected) CDLog::Instance().Log(CDLog::kWarning, "Connect popup: cannot connect to \"" + target + "\"");
  ui_->LbState->setText(connected ? Tr("Connected") : Tr("Cannot Connect"));
  ui_->layHelp->setVisible(!connected);
  const QString name = Unbroken(Tr(HV::CAppCore::Instance()->GetDeviceName().toUtf8().constData()));
  ui_->lbShortHelp1->setText(Tr("1. Turn on %s's WiFi.").replace("%s", name));
  ui_->lbShortHelp2->setText(Tr("2. Join the same WiFi network as %s.").replace("%s", name));
  ui_->AniIndicator->setVisible(false);
  ui_->BtnAction->setEnabled(true);
  ui_->btnCancel->setEnabled(true);
  RefreshInfo();
  if (!connected) return;
  popupResult_ = 0;
  if (popupState_ == kShown) {
    HidePopup();
  } else if (doneCallback_) {
    const ConnectDoneCallback done = doneCallback_;
    done(0);
  }
}

void Tf_ConnectPopup::HelpClick() {
  popupResult_ = 2;
  HidePopup();
  if (HelpOpener()) HelpOpener()("help", "connect-help.html");
}
