#include "platform/std/message_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/std/exception.h"

namespace {

struct TextMessage {
  std::string text;
};
struct NumberMessage {
  int value = 0;
};

TEST(MessageBus, DeliversByTypeInSubscriptionOrderOnTheSendingThread) {
  plat::MessageBus bus;
  std::vector<std::string> seen;
  const std::thread::id sender = std::this_thread::get_id();
  const int a = bus.Subscribe<TextMessage>([&](const TextMessage& m) {
    EXPECT_EQ(std::this_thread::get_id(), sender);
    seen.push_back("a:" + m.text);
  });
  const int n = bus.Subscribe<NumberMessage>(
      [&](const NumberMessage& m) { seen.push_back("n:" + std::to_string(m.value)); });
  const int b = bus.Subscribe<TextMessage>([&](const TextMessage& m) { seen.push_back("b:" + m.text); });
  EXPECT_GT(a, 0);
  EXPECT_LT(a, n);
  EXPECT_LT(n, b);

  bus.Send(TextMessage{"x"});
  EXPECT_EQ(seen, (std::vector<std::string>{"a:x", "b:x"}));  // all ran before Send returned
  bus.Send(NumberMessage{7});
  EXPECT_EQ(seen.back(), "n:7");
  EXPECT_EQ(bus.Count<TextMessage>(), 2);

  EXPECT_TRUE(bus.Unsubscribe(a));
  EXPECT_FALSE(bus.Unsubscribe(a));  // already gone
  EXPECT_FALSE(bus.Unsubscribe(9999));
  seen.clear();
  bus.Send(TextMessage{"y"});
  EXPECT_EQ(seen, (std::vector<std::string>{"b:y"}));
  bus.Send(3.5);  // a type nobody listens to
}

TEST(MessageBus, HandlersMayUnsubscribeThemselvesAndOthersDuringASend) {
  plat::MessageBus bus;
  std::vector<int> calls;
  int second = 0;
  int first = 0;
  first = bus.Subscribe<NumberMessage>([&](const NumberMessage&) {
    calls.push_back(1);
    EXPECT_TRUE(bus.Unsubscribe(first));   // itself
    EXPECT_TRUE(bus.Unsubscribe(second));  // a later one: skipped in this very send
    bus.Subscribe<NumberMessage>([&](const NumberMessage&) { calls.push_back(3); });
  });
  second = bus.Subscribe<NumberMessage>([&](const NumberMessage&) { calls.push_back(2); });
  bus.Send(NumberMessage{});
  EXPECT_EQ(calls, (std::vector<int>{1}));  // the one added during the send waits for the next
  bus.Send(NumberMessage{});
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(MessageBus, AThrowingHandlerEndsTheSendAndTheBusStaysUsable) {
  plat::MessageBus bus;
  int later = 0;
  const int bad = bus.Subscribe<NumberMessage>([](const NumberMessage&) { throw HV::Exception("boom"); });
  bus.Subscribe<NumberMessage>([&](const NumberMessage&) { ++later; });
  EXPECT_THROW(bus.Send(NumberMessage{}), HV::Exception);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(bus.Unsubscribe(bad));  // the thrower is not left "running"
  bus.Send(NumberMessage{});
  EXPECT_EQ(later, 1);
}

TEST(MessageBus, UnsubscribeWaitsForAHandlerRunningOnAnotherThread) {
  plat::MessageBus bus;
  std::atomic<bool> inside{false}, release{false}, finished{false};
  const int id = bus.Subscribe<NumberMessage>([&](const NumberMessage&) {
    inside = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread sender([&] { bus.Send(NumberMessage{}); });
  while (!inside) std::this_thread::yield();
  std::thread remover([&] {
    EXPECT_TRUE(bus.Unsubscribe(id));
    EXPECT_TRUE(finished);  // never returns while the handler still runs
  });
  release = true;
  remover.join();
  sender.join();
}

TEST(MessageBus, ManyThreadsSendAndSubscribeAtOnce) {
  plat::MessageBus bus;
  std::atomic<int> delivered{0};
  bus.Subscribe<NumberMessage>([&](const NumberMessage& m) { delivered += m.value; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const int id = bus.Subscribe<TextMessage>([](const TextMessage&) {});
        bus.Send(NumberMessage{1});
        bus.Send(TextMessage{"t"});
        EXPECT_TRUE(bus.Unsubscribe(id));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 800);
  EXPECT_EQ(bus.Count<TextMessage>(), 0);
}

TEST(MessageBus, DefaultBusIsOneProcessWideInstance) {
  EXPECT_EQ(&plat::DefaultMessageBus(), &plat::DefaultMessageBus());
}

}  // namespace
