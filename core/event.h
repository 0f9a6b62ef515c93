// A thread-safe multicast event: owners embed one per notification, others register callbacks
// and the owner fires it. Any thread may add, remove and fire; listeners run on the firing
// thread, in ascending id order, under the event's recursive mutex.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

#include "core/nullable.h"
#include "platform/std/exception.h"

namespace HV {

template <typename... Args>
class CEventSource {
 public:
  using Callback = std::function<void(Args...)>;

  CEventSource() = default;
  CEventSource(const CEventSource&) = delete;
  CEventSource& operator=(const CEventSource&) = delete;
  CEventSource(CEventSource&&) = delete;
  CEventSource& operator=(CEventSource&&) = delete;
  ~CEventSource() = default;  // listeners still registered are dropped, never called

  // Stores a copy of the callback and returns its id (0, 1, 2, ... never reused). Takes the
  // event's lock, so it waits for a firing on another thread to finish.
  int AddListener(Callback callback) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int id = nextId_++;
    listeners_.emplace(id, std::move(callback));
    return id;
  }

  // Removes the listener stored under id; throws HV::Exception("No matching listener") when
  // there is none. Takes the event's lock: once this returns, a firing on another thread never
  // calls the listener again (a firing in progress on this thread still calls it).
  void RemoveListener(int id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) throw Exception("No matching listener");
    listeners_.erase(it);
  }

  // Calls every listener registered when the firing began, each with its own copy of the
  // arguments. A listener that fires the same event again gets HV::Exception("Reentrant event")
  // unless re-entry is allowed. A throwing listener ends the firing; the event stays usable.
  void Fire(Args... args) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (depth_ > 0 && !allowReentry_) throw Exception("Reentrant event");
    ++depth_;
    struct DepthGuard {
      int& depth;
      ~DepthGuard() { --depth; }
    } guard{depth_};
    // Iterate over a copy so listeners may add or remove listeners while we loop.
    const std::map<int, Callback> copy = listeners_;
    for (const auto& entry : copy) entry.second(args...);
  }

  // The number of listeners registered now.
  size_t ListenerCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return listeners_.size();
  }

  // When true, a listener may fire this event again from inside a firing. False by default.
  void SetAllowReentry(bool allow) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    allowReentry_ = allow;
  }

 private:
  bool allowReentry_ = false;
  int nextId_ = 0;
  std::map<int, Callback> listeners_;
  int depth_ = 0;
  mutable std::recursive_mutex mutex_;
};

}  // namespace HV
