#include "platform/std/test_time_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(TestTimeSource, AutoModeSleepsAndTimedWaitsAdvanceVirtualTimeOnly) {
  plat::ScopedTestTime t;
  const int64_t m0 = plat::MonoMs(), w0 = plat::WallMs();
  plat::Time().Sleep(5000);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  EXPECT_FALSE(plat::Time().WaitFor(cv, lock, 2000, [] { return false; }));
  EXPECT_EQ(plat::MonoMs() - m0, 7000);
  EXPECT_EQ(plat::WallMs() - w0, 7000);
  EXPECT_EQ(t->SleptMs(), 5000);
  // Real time is spent only on the timed wait's moment of grace for other threads.
  EXPECT_EQ(t->RealWaits(), 1);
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

TEST(TestTimeSource, ManualSleepEndsOnMonotonicTimeWhateverTheWallClockDoes) {
  plat::ScopedTestTime t(false);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    plat::Time().Sleep(300);
    woke = true;
  });
  while (t->SleepCalls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t->StepWall(10'000);  // a wall clock set forward past the end does not end the sleep
  t->Advance(299);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  t->StepWall(-20'000);  // nor does one set back hold it
  t->Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

// What the real source asked of the system, while a test listens.
std::vector<int64_t> g_realSleeps;
void NoteRealSleep(int64_t ms) { g_realSleeps.push_back(ms); }

TEST(RealTimeSource, SleepWaitsTheGivenTimeOnTheSteadyClockAndNothingForNoTime) {
  plat::ITimeSource& real = plat::RealTimeSource();
  g_realSleeps.clear();
  plat::detail::realSleepStarts.store(&NoteRealSleep);
  const auto m0 = std::chrono::steady_clock::now();
  const int64_t mono0 = real.MonoMs();
  real.Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - m0, std::chrono::milliseconds(30));
  EXPECT_GE(real.MonoMs() - mono0, 30);
  real.Sleep(0);
  real.Sleep(-1000);  // returns at once: the system is asked for no wait
  plat::detail::realSleepStarts.store(nullptr);
  EXPECT_EQ(g_realSleeps, std::vector<int64_t>{30});
}

}  // namespace
