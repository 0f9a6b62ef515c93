// A fade of a widget's opacity from one value to another over a duration, after an optional
// delay, with a quadratic ease-out and a finish handler. It runs on the window's timers, so on
// the time seam: tests advance the test clock to move it. SetAnimationsEnabled(false) makes the
// fade itself take no time (the delay still counts). GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "platform/qt/timer.h"

class QGraphicsOpacityEffect;

namespace plat::qt {

class OpacityAnimation {
 public:
  explicit OpacityAnimation(QWidget* target);
  OpacityAnimation(const OpacityAnimation&) = delete;
  OpacityAnimation& operator=(const OpacityAnimation&) = delete;

  static constexpr uint32_t kTickMs = 16;

  // Sets the start value at once, then fades to `to` over durationMs after delayMs.
  void Start(double from, double to, int durationMs, int delayMs = 0);
  // Stops where it is; no finish handler.
  void Stop();
  bool Running() const { return running_; }
  double Opacity() const;
  std::function<void()> OnFinish;

  static void SetAnimationsEnabled(bool enabled);
  static bool AnimationsEnabled();

 private:
  void Tick();
  void Reschedule();
  void SetOpacity(double value);

  QPointer<QWidget> target_;
  QGraphicsOpacityEffect* effect_ = nullptr;  // owned by the target
  Timer timer_;
  bool running_ = false;
  double from_ = 0, to_ = 1;
  int64_t startMs_ = 0;  // seam time at which the fade begins (after the delay)
  int durationMs_ = 0;
};

}  // namespace plat::qt
