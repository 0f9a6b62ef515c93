// The response-time test: the link's conversation statistics (counts, response times, a
// histogram in 50 ms steps) and, while running, a position or status inquiry at random 1 to
// 99 ms intervals. The form keeps the mount it was given only while that connection lasts: when
// the connection is about to change the test stops and the statistics become unavailable.
// UI thread only.
#pragma once

#include <array>
#include <memory>
#include <random>

#include "platform/qt/form_base.h"
#include "platform/qt/timer.h"

namespace HV {
class CMount;
class CUART;
}  // namespace HV
class QLabel;
class QPushButton;
class QProgressBar;
namespace Ui {
class Tf_ResponseTime;
}

class Tf_ResponseTime : public plat::qt::FormBase {
  Q_OBJECT
 public:
  // The process's form, created on first use; a test's own while one is set.
  static Tf_ResponseTime* Instance();
  static void SetInstanceForTesting(Tf_ResponseTime* form);
  explicit Tf_ResponseTime(QWidget* parent = nullptr);
  ~Tf_ResponseTime() override;

  // The mount to test (null: none); set before showing.
  void SetMount(HV::CMount* mount) { mount_ = mount; }
  HV::CMount* Mount() const { return mount_; }
  void ShowStatistics();
  bool Running() const { return Timer.Enabled(); }

  // The controls of the form's layout.
  QPushButton* BtnBack = nullptr;
  QPushButton* BtnClear = nullptr;
  QPushButton* BtnStartStop = nullptr;
  QProgressBar* Spinner = nullptr;
  QWidget* PanelUnavailable = nullptr;
  QLabel* LbUnavailable = nullptr;  // its text
  QWidget* Content = nullptr;
  // The detail (value) of each row: all, failed, resent, resent and successful, most recent,
  // average, maximum, maximum of successful.
  QLabel *LsiCmdCount = nullptr, *LsiCmdFailed = nullptr, *LsiCmdResent = nullptr,
         *LsiCmdResentSucceed = nullptr, *LsiLastResp = nullptr, *LsiAvgResp = nullptr,
         *LsiMaxResp = nullptr, *LsiMaxSuccessfulResp = nullptr;
  std::array<QLabel*, 6> LbH{};
  plat::qt::Timer Timer;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;

 private:
  HV::CUART* Conversation() const;
  void BtnStartStopClick();
  void BtnClearClick();
  void TimerTimer();
  void TestStep();
  void ShowAvailability();

  HV::CMount* mount_ = nullptr;
  int changingListener_ = -1;
  std::minstd_rand random_{std::random_device{}()};
  std::unique_ptr<Ui::Tf_ResponseTime> ui_;
};
