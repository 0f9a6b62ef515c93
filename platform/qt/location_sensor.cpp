#include "platform/qt/location_sensor.h"

#include <utility>

namespace plat::qt {

#ifdef LUMI_QT_POSITIONING
std::unique_ptr<LocationSensor> CreatePositioningSensor();  // positioning/qt_location_sensor.cpp
#endif

namespace {
std::function<std::unique_ptr<LocationSensor>()>& Factory() {
  static std::function<std::unique_ptr<LocationSensor>()> factory;
  return factory;
}
}  // namespace

bool FakeLocationSensor::SetActive(bool active) {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = active && canActivate;
  if (active_) ++activations;
  return active_;
}

bool FakeLocationSensor::Active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

LocationFix FakeLocationSensor::Fix() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fix_;
}

void FakeLocationSensor::Report(const LocationFix& fix) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fix_ = fix;
  }
  if (OnLocationChanged) OnLocationChanged();
}

std::unique_ptr<LocationSensor> CreateLocationSensor() {
  if (Factory()) return Factory()();
#ifdef LUMI_QT_POSITIONING
  return CreatePositioningSensor();
#else
  return std::make_unique<NoLocationSensor>();
#endif
}

void SetLocationSensorFactory(std::function<std::unique_ptr<LocationSensor>()> factory) {
  Factory() = std::move(factory);
}

}  // namespace plat::qt
