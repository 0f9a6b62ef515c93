#include "app/forms/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/app_core.h"
#include "app/control_tag.h"
#include "app/form_style.h"
#include "app/forms/clicker.h"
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
#include "services/astro_format.h"
#include "services/lvm_connector.h"
#include "ui_settings.h"

QString FormatMinutes(int minutes) {
  if (minutes == 0) return QCoreApplication::translate("Tf_Settings", "Disabled");
  return QCoreApplication::translate("Tf_Settings", "%s min").replace("%s", QString::number(minutes));
}

int& Tf_Settings::VersionClicks() {
  static int clicks = 0;
  return clicks;
}

Tf_Settings* Tf_Settings::Instance() {
  static Tf_Settings* form = new Tf_Settings;
  return form;
}

Tf_Settings::Tf_Settings(CLangManager* lang, QWidget* parent)
    : FormBase(parent), ui_(std::make_unique<Ui::Tf_Settings>()), lang_(lang != nullptr ? *lang : CLangManager::Instance()) {
  ui_->setupUi(this);
  btBack = ui_->btBack;
  swUseCom = ui_->swUseCom;
  tbComPort = ui_->tbComPort;
  CbSerialPort = ui_->CbSerialPort;
  tbUseStaIp = ui_->tbUseStaIp;
  swStaIp = ui_->swStaIp;
  tbStaIp = ui_->tbStaIp;
  edStaIp = ui_->edStaIp;
  recStaIp = ui_->recStaIp;
  tbReadTimeout = ui_->tbReadTimeout;
  sbReadTimeout = ui_->sbReadTimeout;
  cbLang = ui_->cbLang;
  cbNightMode = ui_->cbNightMode;
  TbLEDTimeout = ui_->TbLEDTimeout;
  TbPowerTimeout = ui_->TbPowerTimeout;
  cbLedTimeout = ui_->cbLedTimeout;
  cbWifiTimeout = ui_->cbWifiTimeout;
  cbPowerTimeout = ui_->cbPowerTimeout;
  SwPowerOnAutoPreviousTask = ui_->SwPowerOnAutoPreviousTask;
  tbLocation = ui_->tbLocation;
  tbChange = ui_->tbChange;
  tbResponseTime = ui_->tbResponseTime;
  tbHelp = ui_->tbHelp;
  LbMcVersion = ui_->LbMcVersion;
  LbAppVersion = ui_->LbAppVersion;
  fr_StatusFooter = ui_->fr_StatusFooter;
  FollowDayNightSheet(this, "tools");
  SetAlignLeft(btBack);
  tbChange->Detail()->hide();
  tbResponseTime->Detail()->hide();
  tbResponseTime->hide();
  tbUseStaIp->hide();
  tbStaIp->hide();
  recStaIp->hide();
  tbReadTimeout->hide();

  ledTimeout_.Bind(cbLedTimeout, FormatMinutes);
  wifiTimeout_.Bind(cbWifiTimeout, FormatMinutes);
  powerTimeout_.Bind(cbPowerTimeout, FormatMinutes);
  std::vector<std::string> names;
  lang_.GetLanguageNames(names);
  {
    CodeChange change(cbLang);
    cbLang->clear();
    for (const std::string& n : names) cbLang->addItem(QString::fromStdString(n));  // never translated
  }
  for (int m : {3, 5, 10, 30}) ledTimeout_.Add(m, FormatMinutes(m));
  for (int m : {0, 3, 5, 10, 30}) wifiTimeout_.Add(m, FormatMinutes(m));
  for (int m : {0, 15, 30}) powerTimeout_.Add(m, FormatMinutes(m));
  LbAppVersion->setText(tr("App Ver.") + " " + HV::CAppCore::Instance()->GetVersionString());

  // A handler of a control the form also sets itself: only the user's changes count.
  auto guarded = [](QObject* control, std::function<void()> f) {
    return [control, f] {
      if (!ChangedByCode(control)) plat::qt::GuardedCall(f);
    };
  };
  connect(btBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(swUseCom, &QCheckBox::toggled, this, guarded(swUseCom, [this] {
            CConnectorUtil::Instance().SetCommType(swUseCom->isChecked() ? 1 : 0);
            UpdateLayout();
          }));
  connect(CbSerialPort, &QComboBox::currentIndexChanged, this, guarded(CbSerialPort, [this] {
            if (CbSerialPort->currentIndex() >= 0)
              CConnectorUtil::Instance().SetSerialName(CbSerialPort->currentText().toStdString());
          }));
  connect(edStaIp, &QLineEdit::editingFinished, this, guarded(edStaIp, [this] {
            recStaIp->setVisible(!HV::IsValidIPv4(edStaIp->text().toStdString()));
          }));
  connect(sbReadTimeout, &QSpinBox::valueChanged, this,
          guarded(sbReadTimeout, [this] { CConnectorUtil::Instance().SetTimeoutMs(sbReadTimeout->value()); }));
  connect(cbLang, &QComboBox::currentIndexChanged, this,
          guarded(cbLang, [this] { lang_.SetLanguageIndex(cbLang->currentIndex()); }));
  connect(cbNightMode, &QComboBox::currentIndexChanged, this,
          guarded(cbNightMode, [this] { CNightManager::Instance()->SetMode(cbNightMode->currentIndex()); }));
  connect(cbLedTimeout, &QComboBox::currentIndexChanged, this,
          guarded(cbLedTimeout, [this] { OptionChanged(ledTimeout_, &CLVMDevice::WriteLedTimeout); }));
  connect(cbWifiTimeout, &QComboBox::currentIndexChanged, this,
          guarded(cbWifiTimeout, [this] { OptionChanged(wifiTimeout_, &CLVMDevice::WriteWifiTimeout); }));
  connect(cbPowerTimeout, &QComboBox::currentIndexChanged, this,
          guarded(cbPowerTimeout, [this] { OptionChanged(powerTimeout_, &CLVMDevice::WritePowerTimeout); }));
  connect(SwPowerOnAutoPreviousTask, &QCheckBox::toggled, this, guarded(SwPowerOnAutoPreviousTask, [this] {
            const bool on = SwPowerOnAutoPreviousTask->isChecked();  // captured now
            ApplyOption([on](CLVMDevice& d) { return d.WriteAutoRunTask(on); });
          }));
  connect(tbLocation, &Tfr_Clicker::Click, this, [] {
    if (ToolsHooks().showLocation) ToolsHooks().showLocation();
  });
  connect(tbChange, &Tfr_Clicker::Click, this, [this] {
    plat::qt::GuardedCall([this] {
      SaveStaIp();
      if (Tf_WifiConfig::Instance()->HasRecord()) {
        CFormsMan::Instance()->Show(Tf_WifiConfig::Instance());
      } else if (CLVMConnector::Instance()->GetDevice() != nullptr) {
        OpenWifiConfig(0);
      } else {
        OpenConnectPopup([this](int r) { plat::qt::GuardedCall([this, r] { OpenWifiConfig(r); }); });
      }
    });
  });
  connect(tbHelp, &Tfr_Clicker::Click, this, [] {
    if (ToolsHooks().showHelp) ToolsHooks().showHelp("help", "connect-help.html");
  });
  connect(tbResponseTime, &Tfr_Clicker::Click, this, [] {
    CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
    Tf_ResponseTime::Instance()->SetMount(device != nullptr ? device->GetMount() : nullptr);
    CFormsMan::Instance()->Show(Tf_ResponseTime::Instance());
  });
  for (QPushButton* b : {LbMcVersion, LbAppVersion})
    connect(b, &QPushButton::clicked, this, [this] { LbAppVersionClick(); });
  OnClose = [this](FormBase*) { FormClose(); };
  connListener_ = CLVMConnector::Instance()->ConnectionChanged.AddListener(
      [this](bool) { plat::qt::GuardedCall([this] { OnConnectionChanged(); }); });
  Retranslate();
}

Tf_Settings::~Tf_Settings() {
  if (connListener_ >= 0) CLVMConnector::Instance()->ConnectionChanged.RemoveListener(connListener_);
}

void Tf_Settings::Retranslate() {
  // The version labels keep their texts (the layout's are not translated): the application's is
  // set once, the device's changes language at the next read. The minute rows follow the
  // language through their binders.
  {
    CodeChange change(cbNightMode);
    ui_->retranslateUi(this);
  }
  SetCaption(tr("Settings"));
}

void Tf_Settings::FormShow() {
  if (ToolsHooks().refreshFooter) ToolsHooks().refreshFooter(fr_StatusFooter);
  CConnectorUtil& cxn = CConnectorUtil::Instance();
  {
    CodeChange a(swUseCom), b(swStaIp), c(edStaIp), d(sbReadTimeout);
    swUseCom->setChecked(cxn.GetCommType() == 1);
    swStaIp->setChecked(false);
    edStaIp->setText(QString::fromStdString(cxn.GetIP()));
    recStaIp->hide();
    sbReadTimeout->setValue(cxn.GetTimeoutMs());
  }
  UpdateLayout();
  {
    CodeChange a(cbLang), b(cbNightMode);
    cbLang->setCurrentIndex(lang_.GetLanguageIndex());
    cbNightMode->setCurrentIndex(CNightManager::Instance()->GetMode());
  }
  for (QComboBox* c : {cbLedTimeout, cbWifiTimeout, cbPowerTimeout}) {
    CodeChange change(c);
    c->setCurrentIndex(-1);
  }
  if (CLVMConnector::Instance()->GetDevice() != nullptr) ReadDeviceSettings();
}

void Tf_Settings::FormKeyUp(int key) {
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_Settings::FormClose() { SaveStaIp(); }

void Tf_Settings::SaveStaIp() { CConnectorUtil::Instance().SetIP(edStaIp->text().toStdString()); }

void Tf_Settings::LbAppVersionClick() {
  // The 8th click, and every later one, shows the response-time row.
  if (VersionClicks()++ >= 7) tbResponseTime->show();
}

void Tf_Settings::UpdateLayout() {
  ShowBelow(tbComPort, ui_->tbUseCom, swUseCom->isChecked(), false);
  if (swUseCom->isChecked()) FillSerialPorts();
}

void Tf_Settings::FillSerialPorts() {
  const std::string saved = CConnectorUtil::Instance().GetSerialName();
  // A saved port that still exists (a by-id name, a pseudo-terminal) stays offered.
  const std::vector<std::string> ports = plat::KeepSavedPort(plat::ListSerialPorts(devRoot_), saved);
  int index = -1;
  {
    CodeChange change(CbSerialPort);
    CbSerialPort->clear();
    for (const std::string& p : ports) CbSerialPort->addItem(QString::fromStdString(p));
    index = CbSerialPort->count() > 0 ? 0 : -1;
    for (int i = 0; i < CbSerialPort->count(); ++i)
      if (CbSerialPort->itemText(i).toStdString() == saved) index = i;
    CbSerialPort->setCurrentIndex(index);
  }
  if (index >= 0) CConnectorUtil::Instance().SetSerialName(CbSerialPort->currentText().toStdString());
}

namespace {
// The device keeps the options in seconds; the rows show whole minutes.
int Minutes(int seconds) { return static_cast<int>(static_cast<unsigned>(seconds) / 60); }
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
  if (led) ledTimeout_.SelectValue(Minutes(ledS));
  wifiTimeout_.SelectValue(Minutes(wifiS));
  if (power) powerTimeout_.SelectValue(Minutes(powerS));
  {
    CodeChange change(SwPowerOnAutoPreviousTask);
    SwPowerOnAutoPreviousTask->setChecked(autoRun);
  }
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

void Tf_Settings::OptionChanged(const CComboValues<int>& minutes, int (CLVMDevice::*write)(int)) {
  if (minutes.Combo()->currentIndex() < 0) return;  // nothing selected: nothing written
  const int seconds = minutes.GetSelectedValue() * 60;  // the user's pick, captured now
  ApplyOption([write, seconds](CLVMDevice& d) { return (d.*write)(seconds); });
}

void Tf_Settings::ApplyOption(std::function<int(CLVMDevice&)> write) {
  // Returns whether the write went through.
  auto apply = [write]() {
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
