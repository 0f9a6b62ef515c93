// Rise, culmination and set of a sky position today at the observer's site, in local clock
// hours, and whether the Sun counts as up now (with ten minutes of margin either side).
// The observer's site comes from the location manager, the time from the core's clock.
// UI thread only: the computations are not meant to run on two threads at once.
#pragma once

#include <cstdint>

#include "core/astro_math.h"

namespace HV {

// status 0: rises and sets (times are local clock hours in [0, 24)); 1: always above the horizon;
// 2: never above it (times 0 for 1 and 2).
enum : int { RISESET_RISES_AND_SETS = 0, RISESET_ALWAYS_UP = 1, RISESET_NEVER_UP = 2 };

struct RiseSetInfo {
  int status = RISESET_RISES_AND_SETS;
  double rise = 0.0;
  double transit = 0.0;
  double set = 0.0;
};

// The working values of one rise-and-set computation. Angles in degrees; single precision
// where the computation rounds to it.
struct RiseSetWork {
  float ra = 0.0f;                // right ascension, degrees
  float dec = 0.0f;               // declination, degrees
  float latitude = 0.0f;          // degrees, positive north
  int32_t siderealSeconds = 0;    // local sidereal time, whole seconds
  uint8_t hour = 0;               // local clock time now
  uint8_t minute = 0;
  uint8_t second = 0;
  // Results of SolveRiseSetTimes.
  float rise = 0.0f;
  float transit = 0.0f;
  float set = 0.0f;
  float siderealHour = 0.0f;      // sidereal time in hours, [0, 24)
};

// The Sun's right ascension (in (-pi, pi], not wrapped) and declination now, radians, by a
// low-precision formula (about an arcminute).
AnglePair GetSunPosition();

// Rise, transit and set today of a position {right ascension, declination} (radians) at the
// observer's site. A position whose hour-angle cosine leaves [-1, 1] (within about half a degree
// of the always-up or never-up boundary, where the horizon 34' below the geometric one decides)
// counts as always up (cosine below -1) or never up (above 1).
RiseSetInfo ComputeRiseSet(const AnglePair& position);

// Fills rise, transit, set and siderealHour of work from its inputs. Returns 1 when the times
// were computed, -1 when the position does not cross the horizon (nothing is written then).
int SolveRiseSetTimes(RiseSetWork& work);

// Whether the Sun counts as up at clock hour t for the day's rise and set: always for status 1,
// never for status 2, otherwise from rise - 10 min to set + 10 min (both ends excluded) on the
// 24-hour clock, across midnight when set < rise.
bool SunVisibleAt(const RiseSetInfo& info, double clockHours);

// Whether the Sun counts as up now at the observer's site and the host's local time.
bool IsSunVisible();

}  // namespace HV
