// Helpers for the sky tests: UTC calendar times as core ticks, a scoped host time zone (POSIX TZ
// rules, so no zone files are needed) and a scoped observer site and simulated clock.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

#include "core/astro_math.h"
#include "core/observer_location.h"

namespace sky_test {

inline constexpr double kDeg = std::numbers::pi / 180.0;

// 100 ns ticks since 1970 of a UTC calendar time.
inline int64_t TicksAt(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  const sys_days day{year{y} / month{mo} / std::chrono::day{d}};
  const int64_t daySeconds = day.time_since_epoch().count() * int64_t{86400};
  return (daySeconds + h * 3600 + mi * 60 + s) * HV::kTicksPerSecond;
}

// Sets TZ for the test's lifetime and restores the previous value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// Puts the observer at a place (degrees, east longitude positive as atlases give it) and the
// clock at a UTC instant; restores the site and the real clock after.
class ScopedSky {
 public:
  ScopedSky() : saved_(HV::CObserverLocation::Instance()->Get()) {}
  ~ScopedSky() {
    HV::CObserverLocation::Instance()->Set(saved_);
    HV::ClearSimulatedTime();
  }
  ScopedSky(const ScopedSky&) = delete;
  ScopedSky& operator=(const ScopedSky&) = delete;

  static void Place(double latitudeDeg, double eastLongitudeDeg) {
    HV::ObserverSite site = HV::CObserverLocation::Instance()->Get();
    site.latitude = latitudeDeg * kDeg;
    site.longitude = -eastLongitudeDeg * kDeg;  // the store counts west as positive
    HV::CObserverLocation::Instance()->Set(site);
  }
  static void At(int64_t ticks) { HV::SetSimulatedTicks(ticks); }

 private:
  HV::ObserverSite saved_;
};

}  // namespace sky_test
