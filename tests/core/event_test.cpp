// Multicast events and nullable values: listener ids, removal, re-entry, argument copies,
// failure clean-up and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/event.h"
#include "core/nullable.h"
#include "exception_message.h"

namespace HV {
namespace {

using core_test::MessageOf;

TEST(EventSource, IdsCountFromZeroAndAreNeverReused) {
  CEventSource<> ev;
  EXPECT_EQ(ev.AddListener([] {}), 0);
  EXPECT_EQ(ev.AddListener([] {}), 1);
  ev.RemoveListener(0);
  EXPECT_EQ(ev.AddListener([] {}), 2);
}

TEST(EventSource, RemovingAnUnknownIdThrowsAndLeavesTheMapAlone) {
  CEventSource<> ev;
  int calls = 0;
  const int id = ev.AddListener([&] { ++calls; });
  const int other = ev.AddListener([&] { calls += 10; });
  ev.RemoveListener(id);
  // Already removed, never given out, negative: all refused with the same text.
  for (int bad : {id, 7, -1}) {
    EXPECT_EQ(MessageOf([&] { ev.RemoveListener(bad); }), "No matching listener") << "id " << bad;
  }
  ev.Fire();
  EXPECT_EQ(calls, 10) << "the remaining listener must still be registered";
  ev.RemoveListener(other);
}

TEST(EventSource, FiresInIdOrderAndWithoutListenersDoesNothing) {
  CEventSource<int> ev;
  ev.Fire(1);  // no listeners: nothing happens
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) ev.AddListener([&order, i](int v) { order.push_back(i * 100 + v); });
  ev.RemoveListener(2);
  ev.Fire(5);
  EXPECT_EQ(order, (std::vector<int>{5, 105, 305}));
}

TEST(EventSource, ReentryThrowsIntoTheListenerAndTheEventStaysUsable) {
  CEventSource<> ev;
  std::string inner;
  bool rethrow = false;
  ev.AddListener([&] {
    try {
      ev.Fire();
    } catch (const Exception& e) {
      inner = e.what();
      if (rethrow) throw;
    }
  });
  ev.Fire();
  EXPECT_EQ(inner, "Reentrant event");

  rethrow = true;
  EXPECT_EQ(MessageOf([&] { ev.Fire(); }), "Reentrant event") << "uncaught inner error leaves Fire";

  // The depth was restored: a plain firing works again.
  rethrow = false;
  inner.clear();
  EXPECT_NO_THROW(ev.Fire());
  EXPECT_EQ(inner, "Reentrant event");
}

TEST(EventSource, ReentryIsAllowedWhenSwitchedOn) {
  CEventSource<int> ev;
  ev.SetAllowReentry(true);
  std::vector<int> seen;
  ev.AddListener([&](int depth) {
    seen.push_back(depth);
    if (depth < 3) ev.Fire(depth + 1);
  });
  ev.Fire(1);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(EventSource, RemovalDuringAFiringTakesEffectFromTheNextFiring) {
  CEventSource<> ev;
  std::vector<std::string> calls;
  int second = -1;
  ev.AddListener([&] {
    calls.push_back("first");
    if (second >= 0) {
      ev.RemoveListener(second);
      second = -1;
    }
  });
  second = ev.AddListener([&] { calls.push_back("second"); });
  ev.Fire();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  calls.clear();
  ev.Fire();
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST(EventSource, ListenerAddedDuringAFiringIsCalledFromTheNextFiring) {
  CEventSource<> ev;
  int added = 0;
  bool addOnce = true;
  ev.AddListener([&] {
    if (addOnce) {
      addOnce = false;
      ev.AddListener([&] { ++added; });
    }
  });
  ev.Fire();
  EXPECT_EQ(added, 0);
  ev.Fire();
  EXPECT_EQ(added, 1);
}

// Two Nullable<bool> side by side, as the motion-task manager's retry state is.
struct RetryPair {
  Nullable<bool> axis0;
  Nullable<bool> axis1;
};

TEST(EventSource, EveryListenerGetsItsOwnCopyOfTheArguments) {
  CEventSource<Nullable<long>> status;
  std::vector<Nullable<long>> seen;
  status.AddListener([&](Nullable<long> v) {
    seen.push_back(v);
    v = 99;  // changes only this listener's copy
  });
  status.AddListener([&](Nullable<long> v) {
    seen.push_back(v);
    v.Reset();
  });
  status.AddListener([&](Nullable<long> v) { seen.push_back(v); });
  status.Fire(Nullable<long>(7));
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& v : seen) EXPECT_EQ(v, Nullable<long>(7));

  CEventSource<RetryPair> retry;
  std::vector<bool> axis0Seen;
  retry.AddListener([&](RetryPair p) {
    axis0Seen.push_back(p.axis0.Value());
    p.axis0 = false;
    p.axis1.Reset();
  });
  retry.AddListener([&](RetryPair p) {
    axis0Seen.push_back(p.axis0.Value());
    EXPECT_TRUE(p.axis1.HasValue());
  });
  RetryPair r;
  r.axis0 = true;
  r.axis1 = false;
  retry.Fire(r);
  EXPECT_EQ(axis0Seen, (std::vector<bool>{true, true}));
}

TEST(EventSource, ThrowingListenerEndsTheFiringCleanly) {
  CEventSource<> ev;
  int after = 0;
  bool fail = true;
  ev.AddListener([&] {
    if (fail) throw std::runtime_error("listener failed");
  });
  ev.AddListener([&] { ++after; });
  EXPECT_THROW(ev.Fire(), std::runtime_error);
  EXPECT_EQ(after, 0) << "listeners after a throwing one are not called";
  fail = false;
  EXPECT_NO_THROW(ev.Fire()) << "depth restored, not mistaken for re-entry";
  EXPECT_EQ(after, 1);
}

TEST(EventSource, EmptyCallbackRaisesBadFunctionCallWithCleanUp) {
  CEventSource<> ev;
  const int empty = ev.AddListener(CEventSource<>::Callback{});
  EXPECT_THROW(ev.Fire(), std::bad_function_call);
  ev.RemoveListener(empty);
  EXPECT_NO_THROW(ev.Fire());
}

TEST(EventSource, ListenersStillRegisteredAtDestructionAreNotCalled) {
  int calls = 0;
  {
    CEventSource<> ev;
    ev.AddListener([&] { ++calls; });
  }
  EXPECT_EQ(calls, 0);
}

// Two threads fire while two others keep adding and removing listeners. Once RemoveListener
// returns, no firing on any thread may call that listener again. Run under ThreadSanitizer too.
TEST(EventSource, FiringFromTwoThreadsWhileAddingAndRemoving) {
  CEventSource<int> ev;
  std::atomic<bool> stop{false};
  std::atomic<int> callsAfterRemoval{0};
  std::atomic<long> calls{0};
  std::atomic<int> cyclesDone{0};
  std::atomic<int> reentrantErrors{0};

  ev.AddListener([&](int) { calls.fetch_add(1); });

  auto firer = [&] {
    int n = 0;
    while (!stop.load()) {
      try {
        ev.Fire(n++);
      } catch (const Exception&) {
        reentrantErrors.fetch_add(1);  // a firing from another thread is never re-entry
      }
    }
  };
  auto churner = [&] {
    // The churn starts once the firers are firing, so the two really overlap on a busy machine.
    while (calls.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      auto removed = std::make_shared<std::atomic<bool>>(false);
      const int id = ev.AddListener([&, removed](int) {
        calls.fetch_add(1);
        if (removed->load()) callsAfterRemoval.fetch_add(1);
      });
      ev.RemoveListener(id);
      removed->store(true);
      cyclesDone.fetch_add(1);
    }
  };

  std::thread f1(firer), f2(firer);
  std::thread c1(churner), c2(churner);
  c1.join();
  c2.join();
  stop.store(true);
  f1.join();
  f2.join();

  EXPECT_EQ(cyclesDone.load(), 4000);
  EXPECT_EQ(callsAfterRemoval.load(), 0) << "a removed listener was called by a later firing";
  EXPECT_EQ(reentrantErrors.load(), 0);
  EXPECT_GT(calls.load(), 0);
}

TEST(Nullable, EmptyValueThrowsAndResetEmpties) {
  Nullable<int> n;
  EXPECT_FALSE(n.HasValue());
  EXPECT_EQ(MessageOf([&] { (void)n.Value(); }), "Read null Nullable");
  const Nullable<double> c;
  EXPECT_EQ(MessageOf([&] { (void)c.Value(); }), "Read null Nullable");

  n = 5;
  ASSERT_TRUE(n.HasValue());
  EXPECT_EQ(n.Value(), 5);
  n.Reset();
  EXPECT_FALSE(n.HasValue());
  EXPECT_EQ(MessageOf([&] { (void)n.Value(); }), "Read null Nullable");

  Nullable<std::string> s(std::string("abc"));
  EXPECT_EQ(s.Value(), "abc");
}

// The solver catches std::runtime_error as its own "div by zero": a misuse error raised inside
// it must pass through such a handler untouched and still be a std::exception.
TEST(Nullable, MisuseErrorsAreNotRuntimeErrors) {
  static_assert(std::is_base_of_v<std::exception, Exception>);
  static_assert(!std::is_base_of_v<std::runtime_error, Exception>);
  std::string caught;
  try {
    try {
      Nullable<int> empty;
      (void)empty.Value();
    } catch (const std::runtime_error&) {
      caught = "runtime_error";
    }
  } catch (const std::exception& e) {
    caught = e.what();
  }
  EXPECT_EQ(caught, "Read null Nullable");
}

TEST(Nullable, Equality) {
  struct Case {
    Nullable<long> a, b;
    bool equal;
  };
  const Case cases[] = {
      {Nullable<long>(), Nullable<long>(), true},
      {Nullable<long>(), Nullable<long>(0), false},
      {Nullable<long>(0), Nullable<long>(), false},
      {Nullable<long>(3), Nullable<long>(3), true},
      {Nullable<long>(3), Nullable<long>(4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << "a " << (c.a.HasValue() ? std::to_string(c.a.Value()) : "-")
                                   << " b " << (c.b.HasValue() ? std::to_string(c.b.Value()) : "-");
  }
  // A value that was reset compares equal to an empty one whatever it held before.
  Nullable<long> reset(12);
  reset.Reset();
  EXPECT_TRUE(reset == Nullable<long>());
}

}  // namespace
}  // namespace HV
