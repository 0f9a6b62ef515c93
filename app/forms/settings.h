// Settings: how the console reaches the tracker (serial port or network), language and night
// mode, the tracker's own options (finder light, Wi-Fi and shut-down timers, auto-run), and the
// ways to the location, Wi-Fi, help and response-time forms. Program settings are stored as a
// control changes; a device option is written at once, or after a connect with the value the
// user picked. UI thread only.
#pragma once

#include <QFrame>

#include <functional>
#include <memory>
#include <string>

#include "app/combo_values.h"
#include "app/keyboard_scroller.h"
#include "platform/qt/form_base.h"

class CLangManager;
class CLVMDevice;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Tfr_Clicker;

namespace Ui {
class Tf_Settings;
}

class Tf_Settings : public plat::qt::FormBase {
  Q_OBJECT
 public:
  static Tf_Settings* Instance();
  // The languages offered are those of lang (the process's language manager when null).
  explicit Tf_Settings(CLangManager* lang = nullptr, QWidget* parent = nullptr);
  ~Tf_Settings() override;

  // Where the serial device nodes are looked for ("/dev"; tests use a folder of their own).
  void SetDevRoot(std::string root) { devRoot_ = std::move(root); }
  void FillSerialPorts();
  void ReadDeviceSettings();
  // Clicks on the version labels so far, for the life of the process (the 8th shows the
  // response-time row).
  static int& VersionClicks();

  // The controls of the form's layout.
  QPushButton* btBack = nullptr;
  QCheckBox* swUseCom = nullptr;
  QWidget* tbComPort = nullptr;
  QComboBox* CbSerialPort = nullptr;
  QWidget* tbUseStaIp = nullptr;
  QCheckBox* swStaIp = nullptr;
  QWidget* tbStaIp = nullptr;
  QLineEdit* edStaIp = nullptr;
  QFrame* recStaIp = nullptr;
  QWidget* tbReadTimeout = nullptr;
  QSpinBox* sbReadTimeout = nullptr;
  QComboBox* cbLang = nullptr;
  QComboBox* cbNightMode = nullptr;
  QWidget* TbLEDTimeout = nullptr;
  QWidget* TbPowerTimeout = nullptr;
  QComboBox* cbLedTimeout = nullptr;
  QComboBox* cbWifiTimeout = nullptr;
  QComboBox* cbPowerTimeout = nullptr;
  QCheckBox* SwPowerOnAutoPreviousTask = nullptr;
  Tfr_Clicker* tbLocation = nullptr;
  Tfr_Clicker* tbChange = nullptr;
  Tfr_Clicker* tbResponseTime = nullptr;
  Tfr_Clicker* tbHelp = nullptr;
  QPushButton* LbMcVersion = nullptr;
  QPushButton* LbAppVersion = nullptr;
  QFrame* fr_StatusFooter = nullptr;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;

 private:
  void FormClose();
  void UpdateLayout();
  void OnConnectionChanged();
  // Writes an option now (connected) or after a successful connect, with the value captured
  // when the user changed it; only to a board that has the option (has, when given).
  using Feature = bool (CLVMDevice::*)() const;
  void ApplyOption(std::function<int(CLVMDevice&)> write, Feature has = nullptr);
  void OptionChanged(const CComboValues<int>& minutes, int (CLVMDevice::*write)(int), Feature has = nullptr);
  void OpenWifiConfig(int result);
  void SaveStaIp();
  void LbAppVersionClick();

  std::unique_ptr<Ui::Tf_Settings> ui_;
  CKeyboardScroller keyboard_;
  CLangManager& lang_;
  // The option rows' minutes: finder light, Wi-Fi, shut-down.
  CComboValues<int> ledTimeout_, wifiTimeout_, powerTimeout_;
  std::string devRoot_ = "/dev";
  int connListener_ = -1;
};

// "Disabled" for 0, else "<n> min" (translated).
QString FormatMinutes(int minutes);
