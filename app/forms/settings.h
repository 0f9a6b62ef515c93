// Settings: how the console reaches the tracker (serial port or network), language and night
// mode, the tracker's own options (finder light, Wi-Fi and shut-down timers, auto-run), and the
// ways to the location, Wi-Fi, help and response-time forms. Program settings are stored as a
// control changes; a device option is written at once, or after a connect with the value the
// user picked. UI thread only.
#pragma once

#include <QFrame>

#include <functional>
#include <string>

#include "platform/qt/form_base.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class Tf_Settings : public plat::qt::FormBase {
  Q_OBJECT
 public:
  static Tf_Settings* Instance();
  explicit Tf_Settings(QWidget* parent = nullptr);
  ~Tf_Settings() override;

  // Where the serial device nodes are looked for ("/dev"; tests use a folder of their own).
  void SetDevRoot(std::string root) { devRoot_ = std::move(root); }
  void FillSerialPorts();
  void ReadDeviceSettings();

  QPushButton* btBack = nullptr;
  QCheckBox* swUseCom = nullptr;
  QWidget* tbComPort = nullptr;
  QComboBox* CbSerialPort = nullptr;
  QComboBox* cbLang = nullptr;
  QComboBox* cbNightMode = nullptr;
  QWidget* TbLEDTimeout = nullptr;
  QWidget* TbPowerTimeout = nullptr;
  QComboBox* cbLedTimeout = nullptr;
  QComboBox* cbWifiTimeout = nullptr;
  QComboBox* cbPowerTimeout = nullptr;
  QCheckBox* SwPowerOnAutoPreviousTask = nullptr;
  QPushButton* tbLocation = nullptr;
  QPushButton* tbChange = nullptr;
  QPushButton* tbResponseTime = nullptr;
  QPushButton* tbHelp = nullptr;
  QPushButton* LbMcVersion = nullptr;
  QPushButton* LbAppVersion = nullptr;
  QFrame* fr_StatusFooter = nullptr;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;

 private:
  void UpdateLayout();
  void OnConnectionChanged();
  // Writes an option now (connected) or after a successful connect, with the value captured
  // when the user changed it.
  void ApplyOption(std::function<int(class CLVMDevice&)> write);
  void OptionChanged(QComboBox* combo, int (CLVMDevice::*write)(int));
  void OpenWifiConfig(int result);
  void FillMinutes(QComboBox* combo, std::initializer_list<int> minutes);

  std::string devRoot_ = "/dev";
  int connListener_ = -1;
  bool loading_ = false;  // the form itself is setting controls
  QLabel* title_ = nullptr;
  std::vector<std::pair<QLabel*, const char*>> captions_;
};

// "Disabled" for 0, else "<n> min" (translated).
QString FormatMinutes(int minutes);
