// The platform's location sensor as the location form needs it: switched on and off, whether it
// is on, the latest fix (which of latitude, longitude and altitude it holds; degrees east-positive
// and metres) and a change notification. Backends: none (never switches on), a fake for tests,
// and Qt Positioning where the build has it and a positioning service answers (a module loaded
// when the sensor is first switched on).
// Activation and reads on the GUI thread; OnLocationChanged may be raised on any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat::qt {

struct LocationFix {
  bool hasLatitude = false, hasLongitude = false, hasAltitude = false;
  double latitude = 0, longitude = 0, altitude = 0;  // degrees (north, east), metres
};

class LocationSensor {
 public:
  virtual ~LocationSensor() = default;
  // Switches the sensor on or off; the answer is whether it is on afterwards.
  virtual bool SetActive(bool active) = 0;
  virtual bool Active() const = 0;
  // The latest fix; nothing offered while none arrived.
  virtual LocationFix Fix() const = 0;
  // Raised after each new fix, on whatever thread the backend reports it.
  std::function<void()> OnLocationChanged;
};

// The backend without a sensor: it never switches on.
class NoLocationSensor : public LocationSensor {
 public:
  bool SetActive(bool) override { return false; }
  bool Active() const override { return false; }
  LocationFix Fix() const override { return {}; }
};

// A sensor the test drives: whether it may switch on, its fix, and a change from any thread.
class FakeLocationSensor : public LocationSensor {
 public:
  bool canActivate = true;
  bool SetActive(bool active) override;
  bool Active() const override;
  LocationFix Fix() const override;
  // Sets the fix and raises OnLocationChanged on the calling thread.
  void Report(const LocationFix& fix);
  int activations = 0;  // times it was switched on

 private:
  mutable std::mutex mutex_;
  bool active_ = false;
  LocationFix fix_;
};

// The sensor of this build: Qt Positioning when compiled in (it switches on only when a
// positioning source exists), else none. A factory set for tests replaces it.
// Qt Positioning is read through the module lumivor-positioning.so, loaded (once) when the
// sensor is first switched on: from beside the executable, else from the installed module
// folder. Where neither has it the sensor never switches on, as one without a service.
std::unique_ptr<LocationSensor> CreateLocationSensor();
void SetLocationSensorFactory(std::function<std::unique_ptr<LocationSensor>()> factory);
// Tests: the module file of their own build, read in place of the two folders above.
void SetPositioningModuleForTesting(std::string path);

}  // namespace plat::qt
