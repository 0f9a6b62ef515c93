// The motion-task manager with scripted tasks: the conflict rule, the combined motion status and
// its event, the retry state, the refusal of a task that claims nothing, task ends that race a
// stop or the manager's destruction, and RetryUntilDone. Time is virtual where tasks wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/axis_motion_task.h"
#include "core/mount.h"
#include "platform/std/exception.h"
#include "platform/std/test_time_source.h"
#include "wait_until.h"

namespace {

using HV::CAxisMotionTask;
using HV::CAxisMotionTaskManager;
using HV::MotionTaskRetryState;
using HV::Nullable;
using HV::ResultCode;
using HV::TaskControlInfo;

using core_test::WaitUntil;

// What a scripted task's life shows to the test; outlives the task.
struct Probe {
  std::atomic<bool> ran{false};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> deleted{false};
};

TaskControlInfo Info(bool a0, bool a1, bool third, Nullable<long> running, Nullable<long> end) {
  TaskControlInfo i;
  i.axis0 = a0;
  i.axis1 = a1;
  i.thirdResource = third;
  i.runningStatus = running;
  i.endStatus = end;
  return i;
}

// Runs `body` (by default: wait until cancelled, then 105).
class ScriptedTask final : public CAxisMotionTask {
 public:
  using Body = std::function<ResultCode(ScriptedTask&)>;
  ScriptedTask(TaskControlInfo info, std::shared_ptr<Probe> probe, Body body = {},
               HV::TaskContinuation continuation = {})
      : info_(info), probe_(std::move(probe)), body_(std::move(body)),
        continuation_(std::move(continuation)) {}
  ~ScriptedTask() override { probe_->deleted = true; }

  TaskControlInfo GetControlInfo() const override { return info_; }
  ResultCode TaskRun() override {
    probe_->ran = true;
    if (body_) return body_(*this);
    while (!WaitForCancel(60'000)) {
    }
    probe_->cancelled = true;
    return HV::kResultCancelled;
  }
  HV::TaskContinuation TaskEnd(ResultCode) override { return continuation_; }

 private:
  TaskControlInfo info_;
  std::shared_ptr<Probe> probe_;
  Body body_;
  HV::TaskContinuation continuation_;
};

ResultCode EndAt(ScriptedTask&, ResultCode r) { return r; }

// Records every value of both events.
struct EventLog {
  std::mutex m;
  std::vector<Nullable<long>> status;
  std::vector<MotionTaskRetryState> retry;
  void Attach(CAxisMotionTaskManager& mgr) {
    mgr.MotionStatusChanged.AddListener([this](Nullable<long> s) {
      std::lock_guard<std::mutex> l(m);
      status.push_back(s);
    });
    mgr.RetryStateChanged.AddListener([this](MotionTaskRetryState s) {
      std::lock_guard<std::mutex> l(m);
      retry.push_back(s);
    });
  }
  size_t StatusCount() {
    std::lock_guard<std::mutex> l(m);
    return status.size();
  }
  size_t RetryCount() {
    std::lock_guard<std::mutex> l(m);
    return retry.size();
  }
};

constexpr long kSlew = HV::kMotionUserSlewing;
constexpr long kStopped = HV::kMotionStopped;
constexpr long kTracking = HV::kMotionTracking;

TEST(MotionTaskManager, TaskThatClaimsNothingIsRefusedWithItsTextAndChangesNothing) {
  CAxisMotionTaskManager mgr;
  mgr.MarkAxisStopped(0);
  mgr.MarkAxisStopped(1);
  EventLog log;
  log.Attach(mgr);
  auto probe = std::make_shared<Probe>();
  try {
    mgr.Start(std::make_unique<ScriptedTask>(Info(false, false, false, kSlew, kSlew), probe));
    FAIL() << "no exception";
  } catch (const HV::Exception& e) {
    EXPECT_EQ(e.Message(), "CAxisMotionTaskManager::Start: task must control something");
  }
  EXPECT_FALSE(probe->ran.load());
  EXPECT_TRUE(probe->deleted.load());
  EXPECT_EQ(log.StatusCount(), 0u);
  EXPECT_EQ(mgr.GetCombinedStatus(), Nullable<long>(kStopped));
}

// Three tasks run, one on each resource; a new task stops exactly those it conflicts with.
TEST(MotionTaskManager, NewTaskStopsExactlyTheTasksItConflictsWith) {
  struct Case {
    const char* name;
    bool a0, a1, third;
    bool stops[3];  // running: axis-0 task, axis-1 task, third-resource task
  };
  const Case cases[] = {
      {"axis 0", true, false, false, {true, false, false}},
      {"axis 1", false, true, false, {false, true, false}},
      {"both axes", true, true, false, {true, true, false}},
      {"third", false, false, true, {false, false, true}},
      {"everything", true, true, true, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAxisMotionTaskManager mgr;
    std::shared_ptr<Probe> running[3] = {std::make_shared<Probe>(), std::make_shared<Probe>(),
                                         std::make_shared<Probe>()};
    mgr.Start(std::make_unique<ScriptedTask>(Info(true, false, false, kSlew, kSlew), running[0]));
    mgr.Start(std::make_unique<ScriptedTask>(Info(false, true, false, kSlew, kSlew), running[1]));
    mgr.Start(std::make_unique<ScriptedTask>(Info(false, false, true, {}, {}), running[2]));
    for (auto& p : running) ASSERT_TRUE(WaitUntil([&] { return p->ran.load(); }));

    auto fresh = std::make_shared<Probe>();
    mgr.Start(std::make_unique<ScriptedTask>(Info(c.a0, c.a1, c.third, kSlew, kSlew), fresh));
    // Stopped tasks are cancelled, joined and deleted before Start returns; the others run on.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(running[i]->deleted.load(), c.stops[i]) << "task " << i;
      EXPECT_EQ(running[i]->cancelled.load(), c.stops[i]) << "task " << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return fresh->ran.load(); }));
    mgr.StopAll();
    for (auto& p : running) EXPECT_TRUE(p->deleted.load());
    EXPECT_TRUE(fresh->deleted.load());
  }
}

TEST(MotionTaskManager, SlewOnOneAxisShowsInTheCombinedStatusAndRecordsItsEndStatus) {
  CAxisMotionTaskManager mgr;
  EventLog log;
  log.Attach(mgr);
  mgr.MarkAxisStopped(0);  // axis 1 still unknown: combined stays empty, no event
  EXPECT_EQ(log.StatusCount(), 0u);
  mgr.MarkAxisStopped(1);
  ASSERT_EQ(log.StatusCount(), 1u);
  EXPECT_EQ(log.status[0], Nullable<long>(kStopped));

  std::atomic<bool> release{false};
  auto probe = std::make_shared<Probe>();
  mgr.Start(std::make_unique<ScriptedTask>(Info(false, true, false, kSlew, kSlew), probe,
                                           [&](ScriptedTask&) {
                                             while (!release.load()) std::this_thread::yield();
                                             return HV::kResultOk;
                                           }));
  // Start fired 9 on the caller's thread before the task could end.
  ASSERT_EQ(log.StatusCount(), 2u);
  EXPECT_EQ(log.status[1], Nullable<long>(kStopped | kSlew));
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return probe->deleted.load() && log.StatusCount() == 3; }));
  // The end fires whether or not the combined status changed.
  EXPECT_EQ(log.status[2], Nullable<long>(kStopped | kSlew));
  bool visited = false;
  mgr.VisitAxisTask(1, [&](CAxisMotionTask* t, Nullable<long> recorded) {
    visited = true;
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(recorded, Nullable<long>(kSlew));
  });
  EXPECT_TRUE(visited);
}

TEST(MotionTaskManager, EndStatusIsRecordedOnlyForResultZero) {
  struct Case {
    const char* name;
    Nullable<long> running, end;
    ResultCode result;
    Nullable<long> whileRunning, afterEnd;
  };
  const Case cases[] = {
      {"stop task ending 0", {}, kStopped, HV::kResultOk, {}, kStopped},
      {"slew ending 105", kSlew, kSlew, HV::kResultCancelled, kSlew | kStopped, {}},
      {"slew ending 4", kSlew, kSlew, HV::kResultRefused, kSlew | kStopped, {}},
      {"tracking ending 0", kTracking, kTracking, HV::kResultOk, kTracking | kStopped,
       kTracking | kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAxisMotionTaskManager mgr;
    mgr.MarkAxisStopped(0);
    mgr.MarkAxisStopped(1);
    std::atomic<bool> release{false};
    auto probe = std::make_shared<Probe>();
    const ResultCode result = c.result;
    mgr.Start(std::make_unique<ScriptedTask>(Info(true, false, false, c.running, c.end), probe,
                                             [&](ScriptedTask&) {
                                               while (!release.load()) std::this_thread::yield();
                                               return result;
                                             }));
    EXPECT_EQ(mgr.GetCombinedStatus(), c.whileRunning);
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return probe->deleted.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return mgr.GetCombinedStatus() == c.afterEnd; }));
  }
}

TEST(MotionTaskManager, RetryStateIsRaisedOnceAndClearedByTheTaskEnd) {
  CAxisMotionTaskManager mgr;
  EventLog log;
  log.Attach(mgr);
  std::atomic<int> phase{0};
  auto probe = std::make_shared<Probe>();
  mgr.Start(std::make_unique<ScriptedTask>(Info(false, true, false, kSlew, kSlew), probe,
                                           [&](ScriptedTask& t) {
                                             t.SetRetrying(true);
                                             t.SetRetrying(true);
                                             phase = 1;
                                             while (phase.load() != 2) std::this_thread::yield();
                                             return HV::kResultOk;
                                           }));
  ASSERT_TRUE(WaitUntil([&] { return phase.load() == 1; }));
  ASSERT_EQ(log.RetryCount(), 1u);
  EXPECT_FALSE(log.retry[0].axis[0].HasValue());
  EXPECT_EQ(log.retry[0].axis[1], Nullable<bool>(true));
  EXPECT_EQ(mgr.GetRetryState().axis[1], Nullable<bool>(true));
  phase = 2;
  ASSERT_TRUE(WaitUntil([&] { return log.RetryCount() == 2; }));
  EXPECT_EQ(log.retry[1], MotionTaskRetryState{});
  EXPECT_EQ(mgr.GetRetryState(), MotionTaskRetryState{});
}

// A task that ends by itself is out of its slot while its events and continuation run; the
// manager's destructor waits for them instead of leaving the worker on a destroyed manager.
TEST(MotionTaskManager, DestroyingTheManagerWaitsForATaskEndStillRunning) {
  auto mgr = std::make_unique<CAxisMotionTaskManager>();
  std::atomic<bool> inListener{false};
  std::atomic<bool> destroying{false};
  std::atomic<bool> listenerDone{false};
  mgr->MotionStatusChanged.AddListener([&](Nullable<long>) {
    inListener = true;
    while (!destroying.load()) std::this_thread::yield();
    // Give the destructor time to reach its wait (real milliseconds, not seconds).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listenerDone = true;
  });
  auto probe = std::make_shared<Probe>();
  std::atomic<bool> continued{false};
  mgr->Start(std::make_unique<ScriptedTask>(
      Info(true, false, false, kSlew, kSlew), probe,
      [](ScriptedTask& t) { return EndAt(t, HV::kResultOk); }, [&] { continued = true; }));
  // Start itself fired nothing (the status stayed empty), so the listener runs on the task end.
  ASSERT_TRUE(WaitUntil([&] { return inListener.load(); }));
  EXPECT_TRUE(probe->deleted.load());  // unlinked and deleted before the events fire
  destroying = true;
  mgr.reset();
  EXPECT_TRUE(listenerDone.load());
  EXPECT_TRUE(continued.load());
}

// A continuation may start the next task through the manager (as ending a manual movement
// restarts tracking); StopAll still leaves nothing running.
TEST(MotionTaskManager, ContinuationStartsTheNextTaskAndStopAllStopsIt) {
  CAxisMotionTaskManager mgr;
  auto second = std::make_shared<Probe>();
  auto first = std::make_shared<Probe>();
  mgr.Start(std::make_unique<ScriptedTask>(
      Info(true, true, false, kTracking, kTracking), first,
      [](ScriptedTask& t) { return EndAt(t, HV::kResultOk); }, [&] {
        mgr.Start(std::make_unique<ScriptedTask>(Info(true, false, false, kSlew, kSlew), second));
      }));
  ASSERT_TRUE(WaitUntil([&] { return second->ran.load(); }));
  mgr.StopAll();
  EXPECT_TRUE(first->deleted.load());
  EXPECT_TRUE(second->deleted.load());
  EXPECT_TRUE(second->cancelled.load());
}

// Starts from two threads, each replacing its own axis' task over and over while tasks end by
// themselves or wait to be stopped; then StopAll. Run under ThreadSanitizer and AddressSanitizer.
TEST(MotionTaskManager, RapidStartsFromTwoThreadsLeaveNothingRunning) {
  CAxisMotionTaskManager mgr;
  std::atomic<long> events{0};
  mgr.MotionStatusChanged.AddListener([&](Nullable<long>) { ++events; });
  std::vector<std::shared_ptr<Probe>> probes[2];
  auto starter = [&](int axis) {
    for (int i = 0; i < 60; ++i) {
      auto p = std::make_shared<Probe>();
      probes[axis].push_back(p);
      ScriptedTask::Body body;
      if (i % 3 == 0) body = [](ScriptedTask& t) { return EndAt(t, HV::kResultOk); };
      mgr.Start(std::make_unique<ScriptedTask>(Info(axis == 0, axis == 1, false, kSlew, kSlew), p,
                                               body));
    }
  };
  std::thread other(starter, 1);
  starter(0);
  other.join();
  mgr.StopAll();
  for (auto& list : probes)
    for (auto& p : list) EXPECT_TRUE(p->deleted.load());
  bool none = true;
  for (int axis = 0; axis < 2; ++axis)
    mgr.VisitAxisTask(axis, [&](CAxisMotionTask* t, Nullable<long>) { none = none && !t; });
  EXPECT_TRUE(none);
}

// Another thread starts a task just after Start has stopped the conflicting ones and before it
// books its own: the later start wins, so a rival on the same axis is stopped as well and two
// tasks never drive one axis; a rival on other resources runs on.
TEST(MotionTaskManager, TaskStartedBetweenTheStopAndTheBookingIsStoppedWhenItConflicts) {
  struct Case {
    const char* name;
    bool a0, a1;
    bool stopped;  // the rival is stopped by the later start
  };
  const Case cases[] = {
      {"rival on the same axis", true, false, true},
      {"rival on both axes", true, true, true},
      {"rival on the other axis", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAxisMotionTaskManager mgr;
    auto first = std::make_shared<Probe>();
    auto rival = std::make_shared<Probe>();
    auto last = std::make_shared<Probe>();
    mgr.Start(std::make_unique<ScriptedTask>(Info(true, false, false, kSlew, kSlew), first));
    ASSERT_TRUE(WaitUntil([&] { return first->ran.load(); }));
    std::atomic<bool> armed{true};
    mgr.afterStopHook = [&] {
      if (!armed.exchange(false)) return;
      std::thread other([&] {
        mgr.Start(
            std::make_unique<ScriptedTask>(Info(c.a0, c.a1, false, kSlew, kSlew), rival));
      });
      other.join();
    };
    mgr.Start(std::make_unique<ScriptedTask>(Info(true, false, false, kSlew, kSlew), last));
    EXPECT_FALSE(armed.load());
    EXPECT_TRUE(first->deleted.load());
    EXPECT_EQ(rival->deleted.load(), c.stopped);
    ASSERT_TRUE(WaitUntil([&] { return last->ran.load(); }));
    EXPECT_FALSE(last->deleted.load());
    CAxisMotionTask* driver = nullptr;
    mgr.VisitAxisTask(0, [&](CAxisMotionTask* t, Nullable<long>) { driver = t; });
    mgr.VisitAxisTask(1, [&](CAxisMotionTask* t, Nullable<long>) {
      EXPECT_EQ(t != nullptr, !c.stopped);
      EXPECT_NE(t, driver);
    });
    mgr.StopAll();
    EXPECT_TRUE(rival->deleted.load());
    EXPECT_TRUE(last->deleted.load());
  }
}

TEST(RetryUntilDone, RepeatsOnlyWhileTheDeviceIsSilent) {
  plat::ScopedTestTime time;
  struct Case {
    const char* name;
    std::vector<ResultCode> answers;
    ResultCode expected;
    int attempts;
  };
  const Case cases[] = {
      {"silent twice, then refused", {100, 100, 4}, 4, 3},
      {"second axis silent, then accepted", {101, 0}, 0, 2},
      {"refused at once", {4}, 4, 1},
      {"accepted at once", {0}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned long> sleeps;
    HV::RetryRecord rec;
    rec.delayMs = 50;
    rec.cancel.sleep = [&](unsigned long ms) {
      sleeps.push_back(ms);
      return false;
    };
    int n = 0;
    const ResultCode r = HV::RetryUntilDone(rec, [&] { return c.answers[n++]; });
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(n, c.attempts);
    EXPECT_EQ(sleeps, std::vector<unsigned long>(c.attempts - 1, 50));
  }
}

TEST(RetryUntilDone, EndsWithCancelledWhenTheTaskIsCancelledWhileTheDeviceStaysSilent) {
  plat::ScopedTestTime time;
  auto task = HV::CAsyncTask::Create([](std::shared_ptr<HV::CAsyncTask_Obj>) {}, true);
  HV::RetryRecord rec{200, HV::LCreateCancelCallback(task)};
  int attempts = 0;
  const ResultCode r = HV::RetryUntilDone(rec, [&] {
    if (++attempts == 3) task->Cancel();
    return HV::kResultNoReply1;
  });
  EXPECT_EQ(r, HV::kResultCancelled);
  EXPECT_EQ(attempts, 3);
  // Already cancelled: no attempt at all.
  attempts = 0;
  EXPECT_EQ(HV::RetryUntilDone(rec, [&] { return ++attempts; }), HV::kResultCancelled);
  EXPECT_EQ(attempts, 0);
}

}  // namespace
