// Waiting on one file descriptor with a time-out, for the socket and serial wrappers of this
// layer. Time-outs are real waits on the device, measured on the monotonic clock: they are too
// short for the program's virtual clock (time_source.h) to matter and never depend on it, so tests
// that run on virtual time still wait for their sockets in real time. Any thread.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

namespace plat {

// The clock that the deadlines of these waits read, apart from the program's time source. Only
// tests of the waits themselves replace it, to check where a wait ends without timing it (for
// instance a clock that moves on with each look at it while datagrams keep coming, or one that
// moves only by the waits that ran out).
class IWaitClock {
 public:
  virtual ~IWaitClock() = default;
  virtual int64_t NowMs() = 0;
  // A wait on a descriptor for at most ms (< 0: without limit) starts: returns how long it really
  // waits, ms unless the clock stands in for the time that passes.
  virtual int64_t WaitStarts(int64_t ms) { return ms; }
  // That wait ended: ran out (nothing became ready) or not.
  virtual void WaitEnded(int64_t ms, bool ranOut) {
    (void)ms;
    (void)ranOut;
  }
};

namespace detail {
inline std::atomic<IWaitClock*> waitClock{nullptr};
}  // namespace detail

// Installs a wait clock (not owned); nullptr restores the monotonic clock. Install it while no
// other thread is waiting on a descriptor.
inline void SetWaitClock(IWaitClock* clock) { detail::waitClock.store(clock, std::memory_order_release); }

// Milliseconds on the monotonic clock (or the installed wait clock), for deadlines of the waits
// below and of the links built on these wrappers.
inline int64_t MonotonicMs() {
  if (IWaitClock* clock = detail::waitClock.load(std::memory_order_acquire)) return clock->NowMs();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for events on fd for at most ms (< 0: without limit), resuming after a signal.
// > 0 ready, 0 time-out, < 0 failed with errno set.
inline int PollFor(int fd, short events, int64_t ms) {
  pollfd p{fd, events, 0};
  IWaitClock* clock = detail::waitClock.load(std::memory_order_acquire);
  const int64_t real = clock ? clock->WaitStarts(ms) : ms;
  const int timeout = real < 0 ? -1 : static_cast<int>(std::min<int64_t>(real, INT_MAX));
  for (;;) {
    const int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (clock) {
      const int error = errno;
      clock->WaitEnded(ms, r == 0);
      errno = error;
    }
    return r;
  }
}

}  // namespace plat
