// Host clock: wall-clock milliseconds since 1970 (UTC; may step, not for measuring intervals),
// a sleep (a duration on the monotonic clock), and the clock interface for objects that read time
// through a seam.
// Built on the platform time source so tests can drive time. Any thread.
#pragma once

#include <cstdint>

namespace HV {

// Wall-clock milliseconds since 1970-01-01 00:00 UTC. The two return the same value.
int64_t GetTickMs();
int64_t GetTimeMs();
// Puts the calling thread to sleep for ms milliseconds on the monotonic clock: setting the system
// time while asleep neither lengthens nor shortens the sleep. Returns at once for ms <= 0.
void SleepMs(int ms);

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds as GetTickMs.
  virtual int64_t GetMs() = 0;
};

class CRealClock : public IClock {
 public:
  int64_t GetMs() override;
};

}  // namespace HV
