// The application's identity and its view of the running task: version, brand names, task-mode
// names, whether the device is running a task, and whether a disconnect switches the device's
// Wi-Fi off ("cxn.dxn_wifi_off"). Process-wide, created at start-up. UI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "core/nullable.h"
#include "services/task_params.h"

#ifndef LUMI_BRAND_LETTER
#define LUMI_BRAND_LETTER 's'
#endif

namespace HV {

// The task-mode name of a device mode (an English text, a key of the translation); empty for a
// mode outside 0..4.
std::string GetTaskModeName(int mode);

class CAppCore {
 public:
  // The process-wide core; the first call creates the connector, starts the task-progress line
  // (the finish check, when start-up wired it), follows the observer location and copies
  // "cxn.dxn_wifi_off" into the connector.
  static CAppCore* Instance();

  const uint8_t versionMajor = 1;
  const uint8_t versionMinor = 6;
  const uint8_t versionPatch = 0;
  const std::string versionSuffix;
  const char brand = LUMI_BRAND_LETTER;

  QString GetVersionString() const;  // "1.6.0"
  // The brand's names (untranslated): 'k', 's', 'n'; empty for any other letter.
  static QString DeviceNameOf(char brand);
  static QString AppTitleOf(char brand);
  QString GetDeviceName() const { return DeviceNameOf(brand); }
  QString GetAppTitle() const { return AppTitleOf(brand); }

  // The connector's status holds a mode other than 0 and the task is unlimited or has photos
  // left. A mode reported without a task record counts as running (its photo count is unknown).
  bool IsTaskRunning() const;
  static bool IsTaskRunning(const Nullable<DeviceStatus>& status, const Nullable<TaskParams>& task);
  // The device's photo count has reached the task's limit (raises "Read null Nullable" without
  // a task record).
  bool IsTaskCountReached() const;

  bool GetDisconnectWifiOff() const;
  void SetDisconnectWifiOff(bool value);  // stores it and sets the connector's flag
  void StoreDisconnectWifiOff(bool value);

  // The observer location changed: the automatic night style is re-evaluated.
  void OnLocationChanged();

  CAppCore(const CAppCore&) = delete;
  CAppCore& operator=(const CAppCore&) = delete;

 private:
  CAppCore();
};

}  // namespace HV
