// The tracker's Wi-Fi network: access point (SSID, security, password) or station (SSID,
// password, DHCP or a fixed IPv4 address). Apply checks the inputs, writes the record, waits
// 3 s behind a busy panel, then disconnects and closes. The edits take only characters code
// page 1252 carries, so nothing is cut or replaced on the way to the device. UI thread only.
#pragma once

#include <QFrame>

#include <memory>

#include "app/keyboard_scroller.h"
#include "platform/qt/form_base.h"
#include "platform/qt/timer.h"
#include "services/device_registers.h"
#include "services/wifi_form_rules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace Ui {
class Tf_WifiConfig;
}

class Tf_WifiConfig : public plat::qt::FormBase {
  Q_OBJECT
 public:
  static constexpr uint32_t kAfterApplyWaitMs = 3000;

  static Tf_WifiConfig* Instance();
  explicit Tf_WifiConfig(QWidget* parent = nullptr);
  ~Tf_WifiConfig() override;

  // Takes the record read from the device (the settings form hands it over before showing).
  void SetRecord(std::unique_ptr<WifiConfigRecord> record) { record_ = std::move(record); }
  bool HasRecord() const { return record_ != nullptr; }
  bool Applying() const { return applying_; }
  HV::WifiFormValues Values() const;
  void btnApplyClick();
  bool Validate(HV::WifiCheck check);
  void FormKeyUpForTest(int key) { FormKeyUp(key); }

  // The controls of the form's layout.
  QPushButton* btBack = nullptr;
  QPushButton* btnApply = nullptr;
  QCheckBox* swAp = nullptr;
  QCheckBox* swSta = nullptr;
  QCheckBox* swStaDhcp = nullptr;
  QComboBox* cbApSec = nullptr;
  QLineEdit *edApSSID = nullptr, *edApPass = nullptr, *edStaSSID = nullptr, *edStaPass = nullptr,
            *edStaFixedIp = nullptr;
  QFrame *recApSSID = nullptr, *recApPass = nullptr, *recStaSSID = nullptr, *recStaPass = nullptr,
         *recStaFixedIp = nullptr;
  QWidget *layAp = nullptr, *laySta = nullptr, *tbApPass = nullptr, *tbApSec = nullptr,
          *tbStaDhcp = nullptr, *tbStaFixedIp = nullptr;
  QWidget* panelBusy = nullptr;
  QFrame* fr_StatusFooter = nullptr;
  plat::qt::Timer TmAfterApplyWait;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;

 private:
  void LoadRecord();
  void SyncModeSwitches(QCheckBox* sender);
  void PlaceRows();
  QFrame* RectOf(HV::WifiCheck check) const;
  void TmAfterApplyWaitTimer();

  std::unique_ptr<Ui::Tf_WifiConfig> ui_;
  CKeyboardScroller keyboard_;
  std::unique_ptr<WifiConfigRecord> record_;
  bool applying_ = false;
  bool syncing_ = false;
};
