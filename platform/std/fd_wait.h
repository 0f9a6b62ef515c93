// Waiting on one file descriptor with a time-out, for the socket and serial wrappers of this
// layer. Time-outs are real waits on the device, measured on the monotonic clock: they are too
// short for a virtual clock to matter and must never depend on one. Any thread.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

namespace plat {

// Milliseconds on the monotonic clock, for deadlines of the waits below and of the links built
// on these wrappers.
inline int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for events on fd for at most ms (< 0: without limit), resuming after a signal.
// > 0 ready, 0 time-out, < 0 failed with errno set.
inline int PollFor(int fd, short events, int64_t ms) {
  pollfd p{fd, events, 0};
  const int timeout = ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(ms, INT_MAX));
  for (;;) {
    const int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace plat
