// A slide of a widget's fixed height from one value to another over a duration, with a
// quadratic ease-out (the forms' error band opening and shutting). It runs on the window's
// timers, so on the time seam: tests advance the test clock to move it. With animations
// switched off (OpacityAnimation::SetAnimationsEnabled) the height changes at once.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "platform/qt/timer.h"

namespace plat::qt {

class HeightAnimation {
 public:
  explicit HeightAnimation(QWidget* target);
  HeightAnimation(const HeightAnimation&) = delete;
  HeightAnimation& operator=(const HeightAnimation&) = delete;

  static constexpr uint32_t kTickMs = 16;

  // Slides from the target's current height to `to` over durationMs.
  void Start(int to, int durationMs);
  void Stop();
  bool Running() const { return running_; }
  // The height the slide ends at (the current height when none ran).
  int Target() const { return to_; }

 private:
  void Tick();
  void SetHeight(int value);

  QPointer<QWidget> target_;
  Timer timer_;
  bool running_ = false;
  int from_ = 0, to_ = 0;
  int64_t startMs_ = 0;
  int durationMs_ = 0;
};

}  // namespace plat::qt
