#include "core/clock.h"

#include "platform/std/time_source.h"

namespace HV {

int64_t GetTickMs() { return plat::WallMs(); }

int64_t GetTimeMs() { return plat::WallMs(); }

void SleepMs(int ms) {
  if (ms <= 0) return;
  plat::Time().Sleep(ms);
}

int64_t CRealClock::GetMs() { return GetTickMs(); }

}  // namespace HV
