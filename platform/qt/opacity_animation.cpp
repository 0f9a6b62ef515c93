#include "platform/qt/opacity_animation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>

#include <algorithm>

#include "platform/std/time_source.h"

namespace plat::qt {
namespace {
bool g_enabled = true;
}

void OpacityAnimation::SetAnimationsEnabled(bool enabled) { g_enabled = enabled; }
bool OpacityAnimation::AnimationsEnabled() { return g_enabled; }

OpacityAnimation::OpacityAnimation(QWidget* target) : target_(target) {
  effect_ = new QGraphicsOpacityEffect(target);
  effect_->setOpacity(1.0);
  target->setGraphicsEffect(effect_);
  timer_.SetInterval(kTickMs);
  timer_.OnTimer = [this] { Tick(); };
}

double OpacityAnimation::Opacity() const { return target_ ? effect_->opacity() : 0.0; }

void OpacityAnimation::SetOpacity(double value) {
  if (target_) effect_->setOpacity(value);
}

void OpacityAnimation::Start(double from, double to, int durationMs, int delayMs) {
  from_ = from;
  to_ = to;
  durationMs_ = g_enabled ? std::max(0, durationMs) : 0;
  startMs_ = MonoMs() + std::max(0, delayMs);
  running_ = true;
  SetOpacity(from);
  timer_.SetEnabled(true);
  Reschedule();
}

void OpacityAnimation::Reschedule() {
  // Ticks, but never past the end of the delay or of the fade, so both end on time.
  const int64_t now = MonoMs();
  const int64_t edge = now < startMs_ ? startMs_ : startMs_ + durationMs_;
  timer_.SetInterval(static_cast<uint32_t>(std::clamp<int64_t>(edge - now, 1, kTickMs)));
}

void OpacityAnimation::Stop() {
  running_ = false;
  timer_.SetEnabled(false);
}

void OpacityAnimation::Tick() {
  if (!running_) return;
  const int64_t elapsed = MonoMs() - startMs_;
  if (elapsed < 0) {  // still in the delay
    Reschedule();
    return;
  }
  if (elapsed >= durationMs_) {
    SetOpacity(to_);
    Stop();
    if (OnFinish) OnFinish();
    return;
  }
  static const QEasingCurve curve(QEasingCurve::OutQuad);
  SetOpacity(from_ + (to_ - from_) * curve.valueForProgress(double(elapsed) / durationMs_));
  Reschedule();
}

}  // namespace plat::qt
