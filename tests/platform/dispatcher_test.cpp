#include "platform/std/dispatcher.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Dispatcher, RunsAtOnceOnMainThreadAndQueuesFromOthersInOrder) {
  plat::QueueDispatcher q;
  plat::SetDispatcher(&q);
  std::vector<int> seen;
  plat::PostToMain([&] { seen.push_back(0); });
  EXPECT_EQ(seen, std::vector<int>{0});  // ran before PostToMain returned

  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i) plat::PostToMain([&seen, i] { seen.push_back(i); });
  });
  worker.join();
  EXPECT_EQ(seen.size(), 1u);  // nothing ran on the worker
  EXPECT_EQ(q.Pump(), 3);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  plat::SetDispatcher(nullptr);
}

TEST(Dispatcher, DefaultsToTheProcesssInitialThreadEvenWhenAWorkerPostsFirst) {
  // No dispatcher installed; the first post in the process may come from a worker. It is queued
  // for the initial thread (this test's), never run on the worker.
  plat::SetDispatcher(nullptr);
  std::thread::id ranOn;
  std::thread worker([&] { plat::PostToMain([&] { ranOn = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_EQ(ranOn, std::thread::id());
  auto* q = dynamic_cast<plat::QueueDispatcher*>(&plat::Dispatcher());
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->IsMainThread());
  EXPECT_EQ(q->Pump(), 1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Dispatcher, EnqueueOnTheMainThreadWaitsForThePumpInsteadOfRunningAtOnce) {
  // A listener that must disconnect queues the call so it runs after its event has returned;
  // PostToMain would run it inside the event.
  plat::QueueDispatcher q;
  plat::SetDispatcher(&q);
  std::vector<int> seen;
  plat::Dispatcher().Enqueue([&] { seen.push_back(1); });
  plat::PostToMain([&] { seen.push_back(0); });
  EXPECT_EQ(seen, std::vector<int>{0});
  EXPECT_EQ(q.Pending(), 1u);
  EXPECT_EQ(q.Pump(), 1);
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  plat::SetDispatcher(nullptr);
}

}  // namespace
