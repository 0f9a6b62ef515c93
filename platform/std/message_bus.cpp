#include "platform/std/message_bus.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace plat {

struct MessageBus::Subscription {
  Subscription(std::type_index t, RawHandler h) : type(t), handler(std::move(h)) {}
  std::type_index type;
  RawHandler handler;
  bool removed = false;
  std::vector<std::thread::id> running;  // threads inside the handler now (under mutex_)
};

int MessageBus::SubscribeRaw(std::type_index type, RawHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = nextId_++;
  subs_.emplace(id, std::make_shared<Subscription>(type, std::move(handler)));
  return id;
}

bool MessageBus::Unsubscribe(int id) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = subs_.find(id);
  if (it == subs_.end()) return false;
  std::shared_ptr<Subscription> sub = it->second;
  sub->removed = true;
  subs_.erase(it);
  // Wait until no other thread is inside the handler; this thread may be (self-removal).
  const std::thread::id self = std::this_thread::get_id();
  idle_.wait(lock, [&] {
    return std::all_of(sub->running.begin(), sub->running.end(),
                       [&](std::thread::id t) { return t == self; });
  });
  return true;
}

void MessageBus::SendRaw(std::type_index type, const void* message) {
  std::vector<std::shared_ptr<Subscription>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : subs_)
      if (entry.second->type == type) targets.push_back(entry.second);
  }
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& sub : targets) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (sub->removed) continue;
      sub->running.push_back(self);
    }
    struct Leave {
      MessageBus& bus;
      Subscription& sub;
      std::thread::id self;
      ~Leave() {
        {
          std::lock_guard<std::mutex> lock(bus.mutex_);
          auto it = std::find(sub.running.begin(), sub.running.end(), self);
          if (it != sub.running.end()) sub.running.erase(it);
        }
        bus.idle_.notify_all();
      }
    } leave{*this, *sub, self};
    sub->handler(message);
  }
}

int MessageBus::CountRaw(std::type_index type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& entry : subs_)
    if (entry.second->type == type) ++n;
  return n;
}

MessageBus& DefaultMessageBus() {
  static MessageBus* bus = new MessageBus;  // never destroyed: handlers may run during exit
  return *bus;
}

}  // namespace plat
