// The finish check of a running task with a fixed number of photos: one timer set to the task's
// expected end plus a small margin. When it fires, the device's status is read once more and the
// footers' shared message says the task has finished (with the time) or, when the device cannot
// be reached, that it is estimated to be finished, retried with a silent connection attempt
// after 5 s, then after twice the previous wait up to a minute while the device stays out of
// reach; once the silent attempt reaches the device, the waits start again from 5 s. A task
// still going sets the timer again from the device's own count. The user's Disconnect in the
// connect popup ends the schedule until the next connection.
// The process's check follows the connector's status events from start-up. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/qt/timer.h"

class CFinishCheck {
 public:
  static constexpr uint32_t kRetryMs = 5000;     // the first retry after a check without the device
  static constexpr uint32_t kRetryMaxMs = 60000;  // the longest wait between retries

  // The process's check, listening to the connector from its first call.
  static CFinishCheck* Instance();

  CFinishCheck();  // listens to the process's connector; tests build their own
  ~CFinishCheck();
  CFinishCheck(const CFinishCheck&) = delete;
  CFinishCheck& operator=(const CFinishCheck&) = delete;

  // The connector's status event.
  void OnConnectorChanged();
  // The timer's event.
  void OnProgressTimer();
  // Sets the timer to the expected end (from the device's count when useStatus and a status is
  // held, else from the task's start on the host clock) plus the margin.
  void ScheduleFinishCheck(bool useStatus);
  bool IsProgressTimerEnabled() const { return progressTimer_.Enabled(); }
  uint32_t ProgressTimerInterval() const { return progressTimer_.Interval(); }

  // The timer interval for the seconds left plus the margin, in what the timer takes.
  static uint32_t IntervalMs(double totalS, double elapsedS);

 private:
  void ReadMissingTaskRecord();
  void OnUserDisconnect();
  void OnOwnReconnect();

  plat::qt::Timer progressTimer_;
  uint32_t nextRetryMs_ = kRetryMs;  // the wait after the next check that misses the device
  int disconnectSubscription_ = -1;
  bool progressCheckRunning_ = false;
  bool recordReadQueued_ = false;
  int listener_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for calls queued meanwhile
};
