#include "platform/qt/height_animation.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>

#include "platform/qt/opacity_animation.h"
#include "platform/std/time_source.h"

namespace plat::qt {

HeightAnimation::HeightAnimation(QWidget* target) : target_(target) {
  to_ = target != nullptr ? target->height() : 0;
  timer_.SetInterval(kTickMs);
  timer_.OnTimer = [this] { Tick(); };
}

void HeightAnimation::SetHeight(int value) {
  if (target_) target_->setFixedHeight(value);
}

void HeightAnimation::Start(int to, int durationMs) {
  from_ = target_ ? target_->height() : to;
  to_ = to;
  durationMs_ = OpacityAnimation::AnimationsEnabled() ? std::max(0, durationMs) : 0;
  startMs_ = MonoMs();
  running_ = true;
  timer_.SetInterval(kTickMs);
  timer_.SetEnabled(true);
  if (durationMs_ == 0) Tick();
}

void HeightAnimation::Stop() {
  running_ = false;
  timer_.SetEnabled(false);
}

void HeightAnimation::Tick() {
  if (!running_) return;
  const int64_t elapsed = MonoMs() - startMs_;
  if (elapsed >= durationMs_) {
    SetHeight(to_);
    Stop();
    return;
  }
  static const QEasingCurve curve(QEasingCurve::OutQuad);
  const double progress = curve.valueForProgress(double(elapsed) / durationMs_);
  SetHeight(static_cast<int>(std::lround(from_ + (to_ - from_) * progress)));
  const int64_t left = durationMs_ - elapsed;
  timer_.SetInterval(static_cast<uint32_t>(std::clamp<int64_t>(left, 1, kTickMs)));
}

}  // namespace plat::qt
