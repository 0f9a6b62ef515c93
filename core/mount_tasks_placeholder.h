// Temporary stand-in for the motion-task manager until the motion-task unit lands; removed then.
#pragma once

#include <memory>

namespace HV {

inline constexpr int kResultCancelled = 105;

class CAxisMotionTask {
 public:
  virtual ~CAxisMotionTask() = default;
};

class CAxisMotionTaskManager {
 public:
  void StopAll() {}
  void MarkAxisStopped(int) {}
};

}  // namespace HV
