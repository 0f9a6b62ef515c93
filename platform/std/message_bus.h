// The platform's typed message bus: forms and managers announce changes (the form stack, the
// footer text, the observer location, the language) to whoever subscribed for that message type.
// Any thread may subscribe, unsubscribe and send; a send calls the handlers on the sending thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>

namespace plat {

class MessageBus {
 public:
  MessageBus() = default;
  MessageBus(const MessageBus&) = delete;
  MessageBus& operator=(const MessageBus&) = delete;

  // Registers a handler for messages of type M and returns its id (1, 2, ..., never reused).
  template <typename M>
  int Subscribe(std::function<void(const M&)> handler) {
    return SubscribeRaw(std::type_index(typeid(M)),
                        [h = std::move(handler)](const void* m) { h(*static_cast<const M*>(m)); });
  }

  // Removes the handler; false when the id is not subscribed. Once this returns the handler is
  // never called again and no other thread is still inside it (a handler may unsubscribe itself).
  bool Unsubscribe(int id);

  // Calls every handler of type M subscribed when the send began, in subscription order, on the
  // calling thread, and returns when they have all run. A handler unsubscribed meanwhile is
  // skipped. A handler that throws ends the send and the exception reaches the sender.
  template <typename M>
  void Send(const M& message) {
    SendRaw(std::type_index(typeid(M)), &message);
  }

  // How many handlers are subscribed for type M.
  template <typename M>
  int Count() const {
    return CountRaw(std::type_index(typeid(M)));
  }

 private:
  using RawHandler = std::function<void(const void*)>;
  struct Subscription;
  int SubscribeRaw(std::type_index type, RawHandler handler);
  void SendRaw(std::type_index type, const void* message);
  int CountRaw(std::type_index type) const;

  mutable std::mutex mutex_;
  std::condition_variable idle_;  // a handler call on some thread has ended
  int nextId_ = 1;
  std::map<int, std::shared_ptr<Subscription>> subs_;  // by id, so in subscription order
};

// The process-wide bus (the platform's default message manager).
MessageBus& DefaultMessageBus();

}  // namespace plat
