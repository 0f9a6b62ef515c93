// A scripted axis protocol and an alt-azimuth mount around it, for the motion-task tests: every
// call is logged with the test clock's monotonic time, results can be queued per operation, and
// speed and stop commands update the mount's last speed and direction as the device mount does.
#pragma once

#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/az_mount.h"
#include "core/observer_location.h"
#include "platform/std/time_source.h"

namespace motion_test {

struct Call {
  std::string op;  // "K", "f", "j", "v", "goto", "stopboth"
  int axis = 0;
  double value = 0.0;
  int64_t monoMs = 0;
};

class FakeAxisProtocol final : public HV::IAxisProtocol {
 public:
  explicit FakeAxisProtocol(HV::CMount* mount) : mount_(mount) {}

  // Results to hand out, in order, per operation letter; 0 once the queue is empty.
  void Queue(const std::string& op, int axis, std::vector<int> results) {
    std::lock_guard<std::mutex> l(m_);
    for (int r : results) queued_[Key(op, axis)].push_back(r);
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> l(m_);
    return calls_;
  }
  size_t Count(const std::string& op) const {
    std::lock_guard<std::mutex> l(m_);
    size_t n = 0;
    for (const Call& c : calls_) n += c.op == op;
    return n;
  }
  void SetPosition(int axis, double radians) {
    std::lock_guard<std::mutex> l(m_);
    position_[axis] = radians;
  }
  void SetStatusWord(int axis, int32_t word) {
    std::lock_guard<std::mutex> l(m_);
    status_[axis] = word;
  }
  // Runs on every position read (after logging), e.g. to move the test clock.
  std::function<void(int axis)> onReadPosition;

  int ReadPosition(int axis) override {
    const int r = Log("j", axis, 0.0);
    if (onReadPosition) onReadPosition(axis);
    if (r == 0) mount_->SetCachedPosition(axis, PositionOf(axis));
    return r;
  }
  int ReadStatus(int axis) override {
    const int r = Log("f", axis, 0.0);
    if (r == 0) {
      std::lock_guard<std::mutex> l(m_);
      mount_->SetAxisStatus(axis, status_[axis]);
    }
    return r;
  }
  int SetAxisSpeed(int axis, double v, HV::CancelCallback& cancel) override {
    if (cancel.IsCancelled()) return HV::kResultCancelled;
    const int r = Log("v", axis, v);
    if (r == 0) {
      if (v != 0.0) mount_->SetLastDirection(axis, v > 0);
      mount_->SetLastSpeed(axis, v);
    }
    return r;
  }
  int GotoTarget(int axis, double radians) override { return Log("goto", axis, radians); }
  int StopAxis(int axis) override {
    const int r = Log("K", axis, 0.0);
    if (r == 0) mount_->SetLastSpeed(axis, 0.0);
    return r;
  }
  int StopBothAndWait(HV::CancelCallback&) override { return Log("stopboth", 0, 0.0); }

 private:
  static std::string Key(const std::string& op, int axis) { return op + std::to_string(axis); }
  double PositionOf(int axis) {
    std::lock_guard<std::mutex> l(m_);
    return position_[axis];
  }
  int Log(const std::string& op, int axis, double value) {
    std::lock_guard<std::mutex> l(m_);
    calls_.push_back({op, axis, value, plat::MonoMs()});
    auto& q = queued_[Key(op, axis)];
    if (q.empty()) return 0;
    const int r = q.front();
    q.pop_front();
    return r;
  }

  HV::CMount* mount_;
  mutable std::mutex m_;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<int>> queued_;
  double position_[2] = {0.0, 0.0};
  int32_t status_[2] = {HV::kAxisStopped | HV::kAxisForward, HV::kAxisStopped | HV::kAxisForward};
};

// A site at 48 degrees north, 11 degrees east, for the lifetime of the object.
class ScopedSite {
 public:
  ScopedSite() : saved_(HV::CObserverLocation::Instance()->Get()) {
    HV::ObserverSite s = saved_;
    s.latitude = 48.0 * M_PI / 180.0;
    s.longitude = -11.0 * M_PI / 180.0;
    HV::CObserverLocation::Instance()->Set(s);
  }
  ~ScopedSite() { HV::CObserverLocation::Instance()->Set(saved_); }
  ScopedSite(const ScopedSite&) = delete;
  ScopedSite& operator=(const ScopedSite&) = delete;

 private:
  HV::ObserverSite saved_;
};

class FakeAzMount final : public HV::CAzMount {
 public:
  FakeAzMount() : proto(this) {}
  // The tasks use the fake protocol: they go before it.
  ~FakeAzMount() override { StopMotionTasks(); }
  HV::CProtocol* GetProtocol() override { return nullptr; }
  HV::IAxisProtocol* GetAxisProtocol() override { return &proto; }
  HV::ITrailPointsTracker* GetTrailPointsTracker() override { return nullptr; }

  FakeAxisProtocol proto;
};

}  // namespace motion_test
