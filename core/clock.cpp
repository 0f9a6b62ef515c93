#include "core/clock.h"

#include "platform/std/time_source.h"

namespace HV {

int64_t GetTickMs() { return plat::WallMs(); }

int64_t GetTimeMs() { return plat::WallMs(); }

void SleepMs(int ms) {
  if (ms <= 0) return;
  // An absolute deadline on the wall clock: the sleep ends when the system time has reached the
  // time of the call plus ms, wherever the clock is set meanwhile.
  plat::ITimeSource& time = plat::Time();
  time.SleepUntilWall(time.WallMs() + ms);
}

int64_t CRealClock::GetMs() { return GetTickMs(); }

}  // namespace HV
