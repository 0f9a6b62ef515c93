// Worker tasks, cancel callbacks, posting to the main thread and the host clock. Time is virtual
// (plat::ScopedTestTime) so no test waits for real seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/async_task.h"
#include "core/clock.h"
#include "platform/std/dispatcher.h"
#include "platform/std/exception.h"
#include "platform/std/test_time_source.h"
#include "wait_until.h"

namespace {

using HV::CAsyncTask;
using HV::CAsyncTask_Obj;
using TaskPtr = std::shared_ptr<CAsyncTask_Obj>;

using core_test::WaitUntil;

// A virtual time source that records the length of every timed wait, and can step the wall
// clock at the first wait (to show that waits measure elapsed time on the monotonic clock).
class RecordingTime final : public plat::ITimeSource {
 public:
  explicit RecordingTime(bool autoAdvance, int64_t wallStepAtFirstWait = 0)
      : inner_(autoAdvance), wallStep_(wallStepAtFirstWait) {
    plat::SetTimeSource(this);
  }
  ~RecordingTime() override { plat::SetTimeSource(nullptr); }

  int64_t WallMs() override { return inner_.WallMs(); }
  int64_t MonoMs() override { return inner_.MonoMs(); }
  void Sleep(int64_t ms) override { inner_.Sleep(ms); }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& pred) override {
    // The deadline is fixed before the wait is recorded, so a test that sees the record and then
    // advances time cannot push the deadline along with it.
    const int64_t deadline = inner_.MonoMs() + ms;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (waits_.empty() && wallStep_ != 0) inner_.StepWall(wallStep_);
      waits_.push_back(ms);
    }
    if (inner_.AutoAdvance()) return inner_.WaitFor(cv, lock, deadline - inner_.MonoMs(), pred);
    for (;;) {
      if (pred()) return true;
      if (inner_.MonoMs() >= deadline) return pred();
      cv.wait_for(lock, std::chrono::milliseconds(1));
    }
  }

  std::vector<int64_t> Waits() const {
    std::lock_guard<std::mutex> g(mutex_);
    return waits_;
  }
  plat::TestTimeSource& Inner() { return inner_; }

 private:
  plat::TestTimeSource inner_;
  const int64_t wallStep_;
  mutable std::mutex mutex_;
  std::vector<int64_t> waits_;
};

// Cancels and joins a task when a test leaves early, so no worker outlives the test's locals.
struct JoinAtExit {
  TaskPtr& task;
  ~JoinAtExit() {
    if (task) task->CancelAndJoin();
  }
};

// Installs a QueueDispatcher whose main thread is the test's thread; removes it afterwards.
class AsyncTaskPostTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetDispatcher(&dispatcher_); }
  void TearDown() override {
    dispatcher_.Pump();
    plat::SetDispatcher(nullptr);
  }
  plat::QueueDispatcher dispatcher_;
};

TEST(AsyncTaskTest, WaitForCancelOfZeroIsFalseAtOnceEvenWhenCancelled) {
  plat::ScopedTestTime time(false);  // manual: any real wait would hang, not pass
  TaskPtr task = CAsyncTask::Create([](TaskPtr) {}, true);
  const int64_t start = plat::MonoMs();
  EXPECT_FALSE(task->WaitForCancel(0));
  task->Cancel();
  EXPECT_FALSE(task->WaitForCancel(0));
  EXPECT_EQ(plat::MonoMs() - start, 0);
}

TEST(AsyncTaskTest, WaitForCancelOnACancelledTaskIsTrueAtOnce) {
  RecordingTime time(false);
  TaskPtr task = CAsyncTask::Create([](TaskPtr) {}, true);
  task->Cancel();
  task->Cancel();  // idempotent
  EXPECT_TRUE(task->IsCancelled());
  const int64_t start = time.MonoMs();
  EXPECT_TRUE(task->WaitForCancel(1200));
  EXPECT_EQ(time.MonoMs() - start, 0);
}

TEST(AsyncTaskTest, WaitForCancelWaitsInSlicesOfAtMost500Ms) {
  struct Case {
    unsigned long ms;
    std::vector<int64_t> slices;
  };
  const Case cases[] = {
      {1200, {500, 500, 200}},
      {1000, {500, 500}},
      {500, {500}},
      {1, {1}},
  };
  for (const Case& c : cases) {
    RecordingTime time(true);
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    const int64_t start = time.MonoMs();
    TaskPtr task = CAsyncTask::Create(
        [&](TaskPtr self) {
          result = self->WaitForCancel(c.ms) ? 1 : 0;
          done = true;
        },
        false);
    JoinAtExit join{task};
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    task->CancelAndJoin();
    EXPECT_EQ(result.load(), 0) << c.ms << " ms";
    EXPECT_EQ(time.Waits(), c.slices) << c.ms << " ms";
    EXPECT_EQ(time.MonoMs() - start, static_cast<int64_t>(c.ms)) << "virtual ms elapsed, exact";
  }
}

TEST(AsyncTaskTest, WaitForCancelMeasuresOnTheMonotonicClock) {
  // The wall clock is set back an hour as the wait begins; the wait still ends after 1200 ms.
  for (int64_t step : {int64_t{-3'600'000}, int64_t{3'600'000}}) {
    RecordingTime time(true, step);
    TaskPtr task = CAsyncTask::Create([](TaskPtr) {}, true);
    const int64_t start = time.MonoMs();
    EXPECT_FALSE(task->WaitForCancel(1200));
    EXPECT_EQ(time.Waits(), (std::vector<int64_t>{500, 500, 200})) << "wall step " << step;
    EXPECT_EQ(time.MonoMs() - start, 1200);
  }
}

TEST(AsyncTaskTest, CancelDuringTheSecondSliceReturnsTrueAtOnce) {
  RecordingTime time(false);  // manual: virtual time moves only when the test advances it
  std::atomic<int> result{-1};
  const int64_t start = time.MonoMs();
  TaskPtr task = CAsyncTask::Create([&](TaskPtr self) { result = self->WaitForCancel(1200) ? 1 : 0; }, false);
  JoinAtExit join{task};
  ASSERT_TRUE(WaitUntil([&] { return time.Waits().size() == 1; }));
  time.Inner().Advance(500);  // the first slice runs out
  ASSERT_TRUE(WaitUntil([&] { return time.Waits().size() == 2; }));
  EXPECT_EQ(result.load(), -1);
  task->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; }));  // no further Advance needed
  task->CancelAndJoin();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(time.Waits(), (std::vector<int64_t>{500, 500}));
  EXPECT_EQ(time.MonoMs() - start, 500);
}

TEST(AsyncTaskTest, SuspendedTaskRunsOnlyAfterStart) {
  std::atomic<int> runs{0};
  TaskPtr seen;
  std::mutex seenMutex;
  TaskPtr task = CAsyncTask::Create(
      [&](TaskPtr self) {
        std::lock_guard<std::mutex> g(seenMutex);
        seen = self;
        ++runs;
      },
      true);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs.load(), 0);
  task->Start();
  task->CancelAndJoin();
  EXPECT_EQ(runs.load(), 1);
  std::lock_guard<std::mutex> g(seenMutex);
  EXPECT_EQ(seen, task);  // the body gets the task itself
}

std::string StartError(CAsyncTask_Obj& task) {
  try {
    task.Start();
  } catch (const HV::Exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST(AsyncTaskTest, SecondStartThrowsWhileRunningAndAfterEndUntilJoined) {
  std::atomic<int> runs{0};
  TaskPtr task = CAsyncTask::Create(
      [&](TaskPtr self) {
        ++runs;
        self->WaitForCancel(60'000);  // virtual: ends at the Cancel below
      },
      true);
  plat::ScopedTestTime time(false);
  task->Start();
  JoinAtExit join{task};
  EXPECT_EQ(StartError(*task), "CAsyncTask: Start(): invalid state");  // running
  task->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return task.use_count() == 1; }));  // body returned, self reference dropped
  EXPECT_EQ(StartError(*task), "CAsyncTask: Start(): invalid state");  // ended, not joined
  task->CancelAndJoin();
  EXPECT_EQ(runs.load(), 1);
  // After a join the task may be started again; the body again gets the task.
  TaskPtr seen;
  std::atomic<bool> again{false};
  TaskPtr restartable = CAsyncTask::Create(
      [&](TaskPtr self) {
        if (again) seen = self;
      },
      false);
  restartable->CancelAndJoin();
  again = true;
  restartable->Start();
  restartable->CancelAndJoin();
  EXPECT_EQ(seen, restartable);
}

TEST(AsyncTaskTest, CancelAndJoinFromSeveralThreadsReturnsInEachAfterTheOneJoin) {
  // Every caller gets in while the first join still waits; each returns, and only once the body
  // has ended. Callers are detached if one hangs, so the shared state lives on the heap.
  for (int callers : {2, 3}) {
    struct State {
      std::atomic<int> entered{0};
      std::atomic<int> returned{0};
      std::atomic<int> returnedEarly{0};
      std::atomic<int> threw{0};
      std::atomic<bool> bodyDone{false};
    };
    auto state = std::make_shared<State>();
    TaskPtr task = CAsyncTask::Create(
        [state, callers](TaskPtr self) {
          while (!self->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // Hold the join open until every caller is inside CancelAndJoin.
          while (state->entered.load() < callers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          state->bodyDone = true;
        },
        false);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
      threads.emplace_back([task, state] {
        ++state->entered;
        try {
          task->CancelAndJoin();
        } catch (const std::exception&) {
          ++state->threw;
        }
        if (!state->bodyDone) ++state->returnedEarly;
        ++state->returned;
      });
    }
    if (!WaitUntil([&] { return state->returned.load() == callers; })) {
      for (std::thread& t : threads) t.detach();
      FAIL() << callers << " callers: a CancelAndJoin caller hangs";
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(state->threw.load(), 0) << callers << " callers";
    EXPECT_EQ(state->returnedEarly.load(), 0) << callers << " callers: returned before the join";
    EXPECT_TRUE(task->IsCancelled());
    task->CancelAndJoin();  // nothing left to join
  }
}

TEST(AsyncTaskTest, StartRacingCancelAndJoinStartsAtMostOnceAndJoinsCleanly) {
  // ThreadSanitizer and AddressSanitizer watch the thread object here: Start replaces it while
  // another thread's CancelAndJoin looks at it.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> runs{0};
    TaskPtr task = CAsyncTask::Create([&](TaskPtr) { ++runs; }, true);
    std::atomic<bool> go{false};
    std::thread starter([&] {
      while (!go) std::this_thread::yield();
      task->Start();
    });
    std::thread joiner([&] {
      while (!go) std::this_thread::yield();
      task->CancelAndJoin();
    });
    go = true;
    starter.join();
    joiner.join();
    task->CancelAndJoin();
    EXPECT_EQ(runs.load(), 1) << "round " << round;
  }
}

TEST(AsyncTaskTest, CancelAndJoinFromTheTasksOwnThreadIsRefused) {
  // Joining itself would wait for ever; the standard library's resource-deadlock error says so,
  // also while another thread is already joining the task.
  for (bool otherJoining : {false, true}) {
    std::atomic<bool> inBody{false};
    std::atomic<int> code{0};
    TaskPtr task = CAsyncTask::Create(
        [&](TaskPtr self) {
          inBody = true;
          if (otherJoining) {
            while (!self->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          try {
            self->CancelAndJoin();
            code = -1;
          } catch (const std::system_error& e) {
            code = e.code().value();
          }
        },
        false);
    ASSERT_TRUE(WaitUntil([&] { return inBody.load(); }));
    task->CancelAndJoin();
    EXPECT_EQ(code.load(), static_cast<int>(std::errc::resource_deadlock_would_occur))
        << (otherJoining ? "while another thread joins" : "alone");
  }
}

TEST(AsyncTaskTest, CancelAndJoinOnANeverStartedTaskDoesNothing) {
  std::atomic<bool> ran{false};
  TaskPtr task = CAsyncTask::Create([&](TaskPtr) { ran = true; }, true);
  task->CancelAndJoin();
  EXPECT_FALSE(task->IsCancelled());
  EXPECT_FALSE(ran.load());
  task->CancelAndJoin();  // and again after a real join
  task->Start();
  task->CancelAndJoin();
  EXPECT_TRUE(ran.load());
  task->CancelAndJoin();
}

TEST(AsyncTaskTest, NeverStartedTaskIsFreedWithItsLastHolder) {
  std::weak_ptr<CAsyncTask_Obj> weak;
  {
    TaskPtr task = CAsyncTask::Create([](TaskPtr) {}, true);
    weak = task;
  }
  EXPECT_TRUE(weak.expired());
}

TEST(AsyncTaskTest, RunningTaskOutlivesItsCreatorAndIsFreedOnItsOwnThread) {
  std::atomic<bool> release{false};
  std::weak_ptr<CAsyncTask_Obj> weak;
  {
    TaskPtr task = CAsyncTask::Create(
        [&](TaskPtr self) {
          while (!release) std::this_thread::yield();
          EXPECT_FALSE(self->IsCancelled());
        },
        false);
    weak = task;
  }
  EXPECT_FALSE(weak.expired());  // the running thread keeps it
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
}

TEST_F(AsyncTaskPostTest, PostToMainThreadOnTheMainThreadRunsBeforeReturning) {
  bool ran = false;
  HV::PostToMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(dispatcher_.Pending(), 0u);
}

TEST_F(AsyncTaskPostTest, PostToMainThreadFromAWorkerIsQueuedInOrder) {
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) HV::PostToMainThread([&order, i] { order.push_back(i); });
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(dispatcher_.Pump(), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(AsyncTaskPostTest, TaskPostOnMainRunsUnlessCancelledOrForced) {
  struct Case {
    bool cancelFirst;
    bool forced;
    bool runs;
  };
  const Case cases[] = {
      {false, false, true},
      {false, true, true},
      {true, false, false},
      {true, true, true},
  };
  for (const Case& c : cases) {
    std::atomic<bool> ran{false};
    std::atomic<bool> posted{false};
    std::thread::id ranOn;
    TaskPtr task = CAsyncTask::Create(
        [&](TaskPtr self) {
          self->TaskPostOnMain(
              [&] {
                ranOn = std::this_thread::get_id();
                ran = true;
              },
              c.forced);
          posted = true;
        },
        false);
    JoinAtExit join{task};
    // Once the body has returned, only the creator and the queued callable hold the task.
    ASSERT_TRUE(WaitUntil([&] { return posted.load() && task.use_count() == 2; }));
    if (c.cancelFirst) task->Cancel();
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(dispatcher_.Pump(), 1);
    EXPECT_EQ(ran.load(), c.runs) << "cancelled " << c.cancelFirst << " forced " << c.forced;
    if (c.runs) {
      EXPECT_EQ(ranOn, std::this_thread::get_id());
    }
    EXPECT_EQ(task.use_count(), 1) << "the one call released its task reference";
    task->CancelAndJoin();
  }
}

TEST_F(AsyncTaskPostTest, TaskPostOnMainKeepsTheTaskAliveUntilItRuns) {
  std::weak_ptr<CAsyncTask_Obj> weak;
  std::atomic<bool> posted{false};
  {
    TaskPtr task = CAsyncTask::Create(
        [&](TaskPtr self) {
          self->TaskPostOnMain([] {}, false);
          posted = true;
        },
        false);
    weak = task;
    ASSERT_TRUE(WaitUntil([&] { return posted.load() && task.use_count() == 2; }));
    task->CancelAndJoin();
  }
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(dispatcher_.Pump(), 1);
  EXPECT_TRUE(weak.expired());
}

TEST(CancelCallbackTest, EmptyCallbackIsNeverCancelledAndSleeps) {
  plat::ScopedTestTime time;
  const HV::CancelCallback cb;
  EXPECT_FALSE(cb.IsCancelled());
  const int64_t start = plat::MonoMs();
  EXPECT_FALSE(cb.Sleep(200));
  EXPECT_EQ(plat::MonoMs() - start, 200);
  EXPECT_EQ(time->SleptMs(), 200);
}

TEST(CancelCallbackTest, TaskCallbackFollowsTheTask) {
  plat::ScopedTestTime time;
  TaskPtr task = CAsyncTask::Create([](TaskPtr) {}, true);
  const HV::CancelCallback cb = HV::LCreateCancelCallback(task);
  EXPECT_EQ(task.use_count(), 3);  // each closure holds a copy
  EXPECT_FALSE(cb.IsCancelled());
  const int64_t start = plat::MonoMs();
  EXPECT_FALSE(cb.Sleep(700));
  EXPECT_EQ(plat::MonoMs() - start, 700);
  task->Cancel();
  EXPECT_TRUE(cb.IsCancelled());
  EXPECT_TRUE(cb.Sleep(700));
  EXPECT_EQ(plat::MonoMs() - start, 700);  // returned at once
}

TEST(CancelCallbackTest, CallbackCancelsAWorkerLoop) {
  std::atomic<int> loops{0};
  TaskPtr task = CAsyncTask::Create(
      [&](TaskPtr self) {
        const HV::CancelCallback cb = HV::LCreateCancelCallback(self);
        while (!cb.IsCancelled()) {
          ++loops;
          if (cb.Sleep(200)) break;
        }
      },
      true);
  plat::ScopedTestTime time;
  task->Start();
  JoinAtExit join{task};
  ASSERT_TRUE(WaitUntil([&] { return loops.load() >= 3; }));
  task->CancelAndJoin();
  EXPECT_TRUE(task->IsCancelled());
}

TEST(HostClockTest, SleepMsOfZeroOrNegativeReturnsAtOnce) {
  plat::ScopedTestTime time(false);  // manual: a real sleep would block forever
  HV::SleepMs(0);
  HV::SleepMs(-5);
  EXPECT_EQ(time->SleepCalls(), 0);
}

TEST(HostClockTest, SleepMsSleepsTheGivenTime) {
  plat::ScopedTestTime time;
  const int64_t start = plat::MonoMs();
  HV::SleepMs(250);
  EXPECT_EQ(plat::MonoMs() - start, 250);
}

TEST(HostClockTest, SleepMsIsADurationThatAWallClockStepDoesNotChange) {
  // SleepMs(1000) ends when 1000 ms have passed on the monotonic clock, wherever the system time
  // is set meanwhile: a clock set back (an NTP correction, a user fixing the date) must not hold
  // a protocol pause until the wall clock has caught up, nor a clock set forward cut it short.
  for (const int64_t step : {int64_t{0}, int64_t{600}, int64_t{-500}, int64_t{-3'600'000}}) {
    plat::ScopedTestTime time(false);  // manual: time moves only when the test moves it
    std::atomic<bool> woke{false};
    const int64_t start = plat::MonoMs();
    std::thread sleeper([&] {
      HV::SleepMs(1000);
      woke = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return time->SleepCalls() == 1; }));
    time->StepWall(step);
    time->Advance(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load()) << "step " << step << ": woke 1 ms before the end";
    time->Advance(1);
    const bool ended = WaitUntil([&] { return woke.load(); });
    EXPECT_TRUE(ended) << "step " << step << ": still asleep after 1000 monotonic ms";
    if (!ended) time->StepWall(-step + 3'600'000);  // let a wall-clock sleep end, so it joins
    sleeper.join();
    if (ended) {
      EXPECT_EQ(plat::MonoMs() - start, 1000) << "step " << step;
    }
  }
}

TEST(HostClockTest, ClockFunctionsGiveWallClockMilliseconds) {
  plat::ScopedTestTime time;
  const int64_t wall = plat::TestTimeSource::kDefaultWallStartMs;
  EXPECT_EQ(HV::GetTickMs(), wall);
  EXPECT_EQ(HV::GetTimeMs(), wall);
  HV::CRealClock clock;
  HV::IClock& iface = clock;
  EXPECT_EQ(iface.GetMs(), wall);
  // Wall-clock time, not a monotonic counter: a step of the system time shows.
  time->StepWall(-60'000);
  EXPECT_EQ(HV::GetTickMs(), wall - 60'000);
  EXPECT_EQ(iface.GetMs(), wall - 60'000);
}

TEST(HostClockTest, RealClockIsNearTheSystemTime) {
  const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
  const int64_t tick = HV::GetTickMs();
  const int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, tick);
  EXPECT_LE(tick, after);
}

}  // namespace
