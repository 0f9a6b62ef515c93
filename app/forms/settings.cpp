#include "app/forms/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/forms/response_time.h"
#include "app/forms/toaster.h"
#include "app/forms/wifi_config.h"
#include "app/forms_man.h"
#include "app/layout_util.h"
#include "app/night_manager.h"
#include "app/tool_hooks.h"
#include "core/mount_halvorn_az.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "platform/std/dispatcher.h"
#include "platform/std/serial_ports.h"
#include "services/connector_util.h"
#include "services/lang_manager.h"
#include "services/lvm_connector.h"

namespace {

int g_versionClicks = 0;  // clicks on the version labels, for the life of the process

}  // namespace

QString FormatMinutes(int minutes) {
  if (minutes == 0) return QCoreApplication::translate("Tf_Settings", "Disabled");
  return QCoreApplication::translate("Tf_Settings", "%s min").replace("%s", QString::number(minutes));
}

Tf_Settings* Tf_Settings::Instance() {
  static Tf_Settings* form = new Tf_Settings;
  return form;
}

Tf_Settings::Tf_Settings(QWidget* parent) : FormBase(parent) {
  setObjectName("Tf_Settings");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* tb = new QWidget(this);
  tb->setFixedHeight(48);
  auto* h = new QHBoxLayout(tb);
  h->setContentsMargins(4, 2, 4, 2);
  btBack = new QPushButton(tb);
  btBack->setObjectName("btBack");
  btBack->setMinimumHeight(44);
  title_ = new QLabel(tb);
  title_->setAlignment(Qt::AlignCenter);
  h->addWidget(btBack);
  h->addWidget(title_, 1);
  h->addSpacing(btBack->sizeHint().width());
  SetAlignLeft(btBack);
  v->addWidget(tb);

  auto* vsb = new QScrollArea(this);
  vsb->setObjectName("vsb");
  vsb->setWidgetResizable(true);
  vsb->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget;
  auto* iv = new QVBoxLayout(inner);
  iv->setContentsMargins(6, 4, 6, 4);
  iv->setSpacing(1);
  auto row = [&](const char* name, const char* text, QWidget* control, int topMargin = 0) {
    if (topMargin) iv->addSpacing(topMargin);
    auto* r = new QWidget(inner);
    r->setObjectName(name);
    r->setMinimumHeight(48);
    auto* rh = new QHBoxLayout(r);
    rh->setContentsMargins(4, 0, 4, 0);
    auto* l = new QLabel(r);
    captions_.push_back({l, text});
    rh->addWidget(l, 1);
    control->setParent(r);
    control->setMinimumHeight(40);
    rh->addWidget(control);
    iv->addWidget(r);
    return r;
  };
  auto link = [&](const char* name, int topMargin = 0) {
    if (topMargin) iv->addSpacing(topMargin);
    auto* b = new QPushButton(inner);
    b->setObjectName(name);
    b->setMinimumHeight(48);
    iv->addWidget(b);
    return b;
  };
  swUseCom = new QCheckBox;
  row("tbUseCom", "Use Serial Port", swUseCom);
  CbSerialPort = new QComboBox;
  CbSerialPort->setObjectName("CbSerialPort");
  CbSerialPort->setMinimumWidth(170);
  tbComPort = row("tbComPort", "Serial Port", CbSerialPort);
  cbLang = new QComboBox;
  cbLang->setObjectName("cbLang");
  row("tbLang", "Language", cbLang, 11);
  cbNightMode = new QComboBox;
  cbNightMode->setObjectName("cbNightMode");
  row("tbNightMode", "Night Mode", cbNightMode);
  tbLocation = link("tbLocation", 11);
  cbLedTimeout = new QComboBox;
  cbLedTimeout->setObjectName("cbLedTimeout");
  TbLEDTimeout = row("TbLEDTimeout", "Finder LED Auto-Off", cbLedTimeout, 11);
  cbWifiTimeout = new QComboBox;
  cbWifiTimeout->setObjectName("cbWifiTimeout");
  row("ToolBar2", "WiFi Auto-Off", cbWifiTimeout);
  cbPowerTimeout = new QComboBox;
  cbPowerTimeout->setObjectName("cbPowerTimeout");
  TbPowerTimeout = row("TbPowerTimeout", "Auto Shut Down", cbPowerTimeout);
  SwPowerOnAutoPreviousTask = new QCheckBox;
  SwPowerOnAutoPreviousTask->setObjectName("SwPowerOnAutoPreviousTask");
  row("TbPowerOnAutoPreviousTask", "Auto-Run Task", SwPowerOnAutoPreviousTask);
  tbChange = link("tbChange");
  tbResponseTime = link("tbResponseTime");
  tbResponseTime->hide();
  tbHelp = link("tbHelp", 11);
  LbMcVersion = link("LbMcVersion");
  LbAppVersion = link("LbAppVersion");
  for (QPushButton* b : {LbMcVersion, LbAppVersion}) {
    b->setFlat(true);
    b->setMinimumHeight(32);
  }
  iv->addStretch(1);
  vsb->setWidget(inner);
  v->addWidget(vsb, 1);
  fr_StatusFooter = new QFrame(this);
  fr_StatusFooter->setObjectName("fr_StatusFooter");
  fr_StatusFooter->setMinimumHeight(64);
  v->addWidget(fr_StatusFooter);

  std::vector<std::string> names;
  CLangManager::Instance().GetLanguageNames(names);
  for (const std::string& n : names) cbLang->addItem(QString::fromStdString(n));
  FillMinutes(cbLedTimeout, {3, 5, 10, 30});
  FillMinutes(cbWifiTimeout, {0, 3, 5, 10, 30});
  FillMinutes(cbPowerTimeout, {0, 15, 30});
  LbAppVersion->setText(tr("App Ver.") + " " + HV::CAppCore::Instance()->GetVersionString());

  auto guarded = [this](std::function<void()> f) {
    return [this, f] {
      if (!loading_) plat::qt::GuardedCall(f);
    };
  };
  connect(btBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(swUseCom, &QCheckBox::toggled, this, guarded([this] {
            CConnectorUtil::Instance().SetCommType(swUseCom->isChecked() ? 1 : 0);
            UpdateLayout();
          }));
  connect(CbSerialPort, &QComboBox::currentIndexChanged, this, guarded([this] {
            if (CbSerialPort->currentIndex() >= 0)
              CConnectorUtil::Instance().SetSerialName(CbSerialPort->currentText().toStdString());
          }));
  connect(cbLang, &QComboBox::currentIndexChanged, this,
          guarded([this] { CLangManager::Instance().SetLanguageIndex(cbLang->currentIndex()); }));
  connect(cbNightMode, &QComboBox::currentIndexChanged, this,
          guarded([this] { CNightManager::Instance()->SetMode(cbNightMode->currentIndex()); }));
  connect(cbLedTimeout, &QComboBox::currentIndexChanged, this,
          guarded([this] { OptionChanged(cbLedTimeout, &CLVMDevice::WriteLedTimeout); }));
  connect(cbWifiTimeout, &QComboBox::currentIndexChanged, this,
          guarded([this] { OptionChanged(cbWifiTimeout, &CLVMDevice::WriteWifiTimeout); }));
  connect(cbPowerTimeout, &QComboBox::currentIndexChanged, this,
          guarded([this] { OptionChanged(cbPowerTimeout, &CLVMDevice::WritePowerTimeout); }));
  connect(SwPowerOnAutoPreviousTask, &QCheckBox::toggled, this, guarded([this] {
            const bool on = SwPowerOnAutoPreviousTask->isChecked();  // captured now
            ApplyOption([on](CLVMDevice& d) { return d.WriteAutoRunTask(on); });
          }));
  connect(tbLocation, &QPushButton::clicked, this, [] {
    if (ToolsHooks().showLocation) ToolsHooks().showLocation();
  });
  connect(tbChange, &QPushButton::clicked, this, [this] {
    plat::qt::GuardedCall([this] {
      if (Tf_WifiConfig::Instance()->HasRecord()) {
        CFormsMan::Instance()->Show(Tf_WifiConfig::Instance());
      } else if (CLVMConnector::Instance()->GetDevice() != nullptr) {
        OpenWifiConfig(0);
      } else {
        OpenConnectPopup([this](int r) { plat::qt::GuardedCall([this, r] { OpenWifiConfig(r); }); });
      }
    });
  });
  connect(tbHelp, &QPushButton::clicked, this, [] {
    if (ToolsHooks().showHelp) ToolsHooks().showHelp("help", "connect-help.html");
  });
  connect(tbResponseTime, &QPushButton::clicked, this, [] {
    CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
    Tf_ResponseTime::Instance()->SetMount(device != nullptr ? device->GetMount() : nullptr);
    CFormsMan::Instance()->Show(Tf_ResponseTime::Instance());
  });
  for (QPushButton* b : {LbMcVersion, LbAppVersion})
    connect(b, &QPushButton::clicked, this, [this] {
      if (g_versionClicks++ >= 7) tbResponseTime->show();
    });
  connListener_ = CLVMConnector::Instance()->ConnectionChanged.AddListener(
      [this](bool) { plat::qt::GuardedCall([this] { OnConnectionChanged(); }); });
  Retranslate();
}

Tf_Settings::~Tf_Settings() {
  if (connListener_ >= 0) CLVMConnector::Instance()->ConnectionChanged.RemoveListener(connListener_);
}

void Tf_Settings::FillMinutes(QComboBox* combo, std::initializer_list<int> minutes) {
  combo->clear();
  for (int m : minutes) combo->addItem(FormatMinutes(m), m);
  combo->setCurrentIndex(-1);
}

void Tf_Settings::Retranslate() {
  SetCaption(tr("Settings"));
  title_->setText(tr("Settings"));
  btBack->setText(tr("Back"));
  for (const auto& [label, text] : captions_) label->setText(tr(text));
  tbLocation->setText(tr("Location"));
  tbChange->setText(tr("WiFi Network"));
  tbResponseTime->setText(tr("Response Time"));
  tbHelp->setText(tr("Help"));
  loading_ = true;
  const int night = cbNightMode->currentIndex();
  cbNightMode->clear();
  for (const char* item : {"Off", "On", "Auto"}) cbNightMode->addItem(tr(item));
  cbNightMode->setCurrentIndex(night);
  for (QComboBox* c : {cbLedTimeout, cbWifiTimeout, cbPowerTimeout})
    for (int i = 0; i < c->count(); ++i) c->setItemText(i, FormatMinutes(c->itemData(i).toInt()));
  loading_ = false;
}

void Tf_Settings::FormShow() {
  if (ToolsHooks().refreshFooter) ToolsHooks().refreshFooter(fr_StatusFooter);
  loading_ = true;
  swUseCom->setChecked(CConnectorUtil::Instance().GetCommType() == 1);
  loading_ = false;
  UpdateLayout();
  loading_ = true;
  cbLang->setCurrentIndex(CLangManager::Instance().GetLanguageIndex());
  cbNightMode->setCurrentIndex(CNightManager::Instance()->GetMode());
  for (QComboBox* c : {cbLedTimeout, cbWifiTimeout, cbPowerTimeout}) c->setCurrentIndex(-1);
  loading_ = false;
  if (CLVMConnector::Instance()->GetDevice() != nullptr) ReadDeviceSettings();
}

void Tf_Settings::FormKeyUp(int key) {
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_Settings::UpdateLayout() {
  ShowBelow(tbComPort, tbComPort->parentWidget()->findChild<QWidget*>("tbUseCom"), swUseCom->isChecked(), false);
  if (swUseCom->isChecked()) FillSerialPorts();
}

void Tf_Settings::FillSerialPorts() {
  const std::string saved = CConnectorUtil::Instance().GetSerialName();
  // A saved port that still exists (a by-id name, a pseudo-terminal) stays offered.
  const std::vector<std::string> ports = plat::KeepSavedPort(plat::ListSerialPorts(devRoot_), saved);
  loading_ = true;
  CbSerialPort->clear();
  for (const std::string& p : ports) CbSerialPort->addItem(QString::fromStdString(p));
  int index = CbSerialPort->count() > 0 ? 0 : -1;
  for (int i = 0; i < CbSerialPort->count(); ++i)
    if (CbSerialPort->itemText(i).toStdString() == saved) index = i;
  CbSerialPort->setCurrentIndex(index);
  loading_ = false;
  if (index >= 0) CConnectorUtil::Instance().SetSerialName(CbSerialPort->currentText().toStdString());
}

namespace {
void SelectMinutes(QComboBox* combo, int seconds) {
  combo->setCurrentIndex(combo->findData(static_cast<int>(static_cast<unsigned>(seconds) / 60)));
}
}  // namespace

void Tf_Settings::ReadDeviceSettings() {
  CLVMConnector* connector = CLVMConnector::Instance();
  CLVMDevice* device = connector->GetDevice();
  if (device == nullptr) return;
  const bool led = device->HasFinderLed(), power = device->HasAutoPowerOff();
  TbLEDTimeout->setEnabled(led);
  TbPowerTimeout->setEnabled(power);
  int wifiS = 0, ledS = 0, powerS = 0;
  bool autoRun = false;
  int rc = device->ReadWifiTimeout(wifiS);
  if (rc == 0 && led) rc = device->ReadLedTimeout(ledS);
  if (rc == 0 && power) rc = device->ReadPowerTimeout(powerS);
  if (rc == 0) rc = device->ReadAutoRunTask(autoRun);
  if (rc != 0) {
    // Possibly inside the connection event: disconnect and say so once it has finished.
    plat::Dispatcher().Enqueue([] {
      CLVMConnector::Instance()->Disconnect();
      ShowToast(QCoreApplication::translate("Tf_Settings", "Cannot get device settings"));
    });
    return;
  }
  loading_ = true;
  if (led) SelectMinutes(cbLedTimeout, ledS);
  SelectMinutes(cbWifiTimeout, wifiS);
  if (power) SelectMinutes(cbPowerTimeout, powerS);
  SwPowerOnAutoPreviousTask->setChecked(autoRun);
  loading_ = false;
  const std::array<uint8_t, 3> version = device->GetMount()->GetMotorBoardVersion(0);
  LbMcVersion->setText(QString("%1 %2 %3 %4.%5")
                           .arg(tr("Model"))
                           .arg(QString("%1").arg(version[2], 2, 16, QChar('0')).toUpper())
                           .arg(tr("Device Ver."))
                           .arg(version[0])
                           .arg(version[1]));
}

void Tf_Settings::OnConnectionChanged() {
  if (CFormsMan::Instance()->GetCurrentForm() == this && CLVMConnector::Instance()->GetDevice() != nullptr)
    ReadDeviceSettings();
}

void Tf_Settings::OptionChanged(QComboBox* combo, int (CLVMDevice::*write)(int)) {
  if (combo->currentIndex() < 0) return;  // nothing selected: nothing written
  const int seconds = combo->currentData().toInt() * 60;  // the user's pick, captured now
  ApplyOption([write, seconds](CLVMDevice& d) { return (d.*write)(seconds); });
}

void Tf_Settings::ApplyOption(std::function<int(CLVMDevice&)> write) {
  // Returns whether the write went through.
  auto apply = [this, write]() {
    CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
    if (device == nullptr) return false;
    if (write(*device) != 0) {
      ShowToast(tr("Communication error"));
      CLVMConnector::Instance()->Disconnect();
      return false;
    }
    return true;
  };
  if (CLVMConnector::Instance()->GetDevice() != nullptr) {
    apply();
    return;
  }
  OpenConnectPopup([this, apply](int result) {
    plat::qt::GuardedCall([&] {
      // The connect re-read the rows from the device; write the user's pick, then show it.
      if (result == 0 && apply()) ReadDeviceSettings();
    });
  });
}

void Tf_Settings::OpenWifiConfig(int result) {
  if (result != 0) return;
  CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
  if (device == nullptr) return;
  auto record = std::make_unique<WifiConfigRecord>();
  record->mode = 2;
  if (device->ReadWifiConfig(*record) != 0) {
    CLVMConnector::Instance()->Disconnect();
    ShowToast(tr("Cannot get device settings"));
    return;
  }
  Tf_WifiConfig::Instance()->SetRecord(std::move(record));
  CFormsMan::Instance()->Show(Tf_WifiConfig::Instance());
}
