// Destroying the device mount while a motion task is busy with the device: the task is cancelled
// and joined before the link goes, and nothing touches the link afterwards. Runs clean under the
// sanitizers; time runs on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/mount_halvorn_az.h"
#include "platform/std/test_time_source.h"
#include "wait_until.h"

namespace mount_test {
namespace {

// A link that refuses every command, counts writes and reports its own destruction.
class RefusingLink : public HV::IStreamComm {
 public:
  struct Shared {
    std::atomic<int> writes{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> writeAfterDestruction{false};
    std::function<void()> onDestroy;
  };
  explicit RefusingLink(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  ~RefusingLink() override {
    if (s_->onDestroy) s_->onDestroy();
    s_->destroyed = true;
  }
  bool Open() override { return true; }
  void Close() override {}
  bool IsOpen() override { return true; }
  int Read(void* buffer, int count) override {
    std::lock_guard<std::mutex> lock(m_);
    const int n = std::min<int>(count, static_cast<int>(rx_.size()));
    std::copy_n(rx_.begin(), n, static_cast<char*>(buffer));
    rx_.erase(0, static_cast<size_t>(n));
    return n;
  }
  bool Write(const void*, int) override {
    if (s_->destroyed) s_->writeAfterDestruction = true;
    ++s_->writes;
    std::lock_guard<std::mutex> lock(m_);
    rx_ += "!2\r";
    return true;
  }
  void ClearRx() override {
    std::lock_guard<std::mutex> lock(m_);
    rx_.clear();
  }
  void ClearTx() override {}

 private:
  std::shared_ptr<Shared> s_;
  std::mutex m_;
  std::string rx_;
};

TEST(DeviceMountTeardown, MotionTasksAreJoinedBeforeTheLinkGoes) {
  for (int stopInstead = 0; stopInstead < 2; ++stopInstead) {
    plat::ScopedTestTime time;
    auto shared = std::make_shared<RefusingLink::Shared>();
    auto mount = std::make_unique<HV::CMountHalvornAz>();
    mount->protocol.boardVersion[0] = 0x030A01;
    mount->protocol.speedFactor[0] = 0.43;
    mount->AdoptStream(std::make_unique<RefusingLink>(shared));
    bool taskAtLinkDeath = true;
    HV::CMountHalvornAz* raw = mount.get();
    shared->onDestroy = [&] {
      raw->taskManager.VisitAxisTask(0, [&](HV::CAxisMotionTask* t, HV::Nullable<long>) {
        taskAtLinkDeath = t != nullptr;
      });
    };
    // The refused device keeps the task retrying every 200 ms.
    if (stopInstead) mount->StopAxis(0);
    else mount->SlewAxis(0, 10 * HV::kSiderealRate);
    ASSERT_TRUE(core_test::WaitUntil([&] { return shared->writes >= 3; }, 5));
    ASSERT_TRUE(core_test::WaitUntil(
        [&] { return mount->taskManager.GetRetryState().axis[0].HasValue(); }, 5));
    mount.reset();
    EXPECT_TRUE(shared->destroyed.load());
    EXPECT_FALSE(taskAtLinkDeath);
    EXPECT_FALSE(shared->writeAfterDestruction.load());
  }
}

}  // namespace
}  // namespace mount_test
