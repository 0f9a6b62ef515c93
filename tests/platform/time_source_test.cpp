#include "platform/std/test_time_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(TestTimeSource, AutoModeSleepsAndTimedWaitsAdvanceVirtualTimeOnly) {
  plat::ScopedTestTime t;
  const int64_t m0 = plat::MonoMs(), w0 = plat::WallMs();
  const auto real0 = std::chrono::steady_clock::now();
  plat::Time().Sleep(5000);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  EXPECT_FALSE(plat::Time().WaitFor(cv, lock, 2000, [] { return false; }));
  EXPECT_EQ(plat::MonoMs() - m0, 7000);
  EXPECT_EQ(plat::WallMs() - w0, 7000);
  EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::seconds(2));
  EXPECT_EQ(t->SleptMs(), 5000);
}

TEST(TestTimeSource, ManualModeWaitEndsWhenAdvancedPastDeadlineOrPredicateHolds) {
  plat::ScopedTestTime t(false);
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  bool result = true;
  std::atomic<bool> done{false};
  std::atomic<int64_t> waited{-1};
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(m);
    const int64_t start = plat::MonoMs();
    result = plat::Time().WaitFor(cv, lock, 1000, [&] { return flag; });
    waited = plat::MonoMs() - start;
    done = true;
  });
  while (!done) {  // time moves only when the test moves it
    t->Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_GE(waited.load(), 1000);

  std::thread waiter2([&] {
    std::unique_lock<std::mutex> lock(m);
    result = plat::Time().WaitFor(cv, lock, 1000, [&] { return flag; });
  });
  {
    std::lock_guard<std::mutex> lock(m);
    flag = true;
  }
  cv.notify_all();
  waiter2.join();
  EXPECT_TRUE(result);
}

TEST(TestTimeSource, WallStepLeavesMonotonicAlone) {
  plat::ScopedTestTime t;
  const int64_t m0 = plat::MonoMs(), w0 = plat::WallMs();
  t->StepWall(-3000);
  EXPECT_EQ(plat::WallMs(), w0 - 3000);
  EXPECT_EQ(plat::MonoMs(), m0);
}

}  // namespace
