// Manual control: while an arrow button is held the tracker's axis turns at 48 times the
// sidereal rate; the form shows the angle turned since a zero mark and a busy indicator while
// position reads fail or a motion command is retried. A background reader reads the axis
// position (through the mount it was started with) and posts each result to the UI thread, and
// after a release reads once more where the axis came to rest; it is cancelled and joined before
// a disconnect deletes the device, and a disconnect while an arrow is held first tells the axis
// to stop. Everything but the reader's body runs on the UI thread.
#pragma once

#include <QFrame>

#include <atomic>
#include <memory>
#include <optional>

#include "platform/qt/form_base.h"
#include "services/manual_pos_reader.h"

class QLabel;
class QPushButton;
class QProgressBar;

namespace Ui {
class Tf_Manual;
}

class Tf_Manual : public plat::qt::FormBase {
  Q_OBJECT
 public:
  static constexpr double kSlewSpeed = 0.003500215605706275;  // rad/s, 48 x sidereal
  static constexpr unsigned long kReadPauseMs = CManualPosReader::kReadPauseMs;

  // The process's form, created on first use; a test's own while one is set.
  static Tf_Manual* Instance();
  static void SetInstanceForTesting(Tf_Manual* form);
  explicit Tf_Manual(QWidget* parent = nullptr);
  ~Tf_Manual() override;

  void UpdateUI();
  void ShowTurnAmount();
  bool ReaderHeld() const { return posReader_.Held(); }
  // -1 left held, +1 right held, 0 none.
  int HeldDirection() const { return held_; }
  const std::optional<double>& CurrentPosition() const { return currentPosition_; }
  double ZeroPosition() const { return zeroPosition_; }

  // The controls of the form's layout.
  QPushButton* BtnBack = nullptr;
  QPushButton* BtnL = nullptr;
  QPushButton* BtnR = nullptr;
  QPushButton* BtnReset = nullptr;
  QLabel* LbTurnAmount = nullptr;
  QProgressBar* AniRetry = nullptr;
  QFrame* fr_StatusFooter = nullptr;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormClose();
  void BtnLRMouseDown(int direction);
  // The release steps: stop the axis, stop the reader. Idempotent while nothing is held.
  void BtnLRMouseUp();
  // Nothing held, both arrows drawn up.
  void ReleaseArrows();
  void BtnResetClick();
  void StartBgPosRead(bool untilFirstGood);
  void ConnectionChanging(bool connecting);
  void ConnectionChanged();
  // The connected mount's retry state shows in the busy indicator from the form's opening (or
  // the connect) until its close (or the disconnect).
  void ListenForRetries();
  void StopListeningForRetries();

  std::unique_ptr<Ui::Tf_Manual> ui_;
  int connListenerId_ = -1;
  int changingListenerId_ = -1;
  HV::CMount* retryMount_ = nullptr;  // the mount whose retry state the form listens to
  int retryListenerId_ = -1;
  double zeroPosition_ = 0.0;
  std::optional<double> currentPosition_;
  // The retry-state listeners of the devices post to the form only while it lives.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  int held_ = 0;
  CManualPosReader posReader_;
};
