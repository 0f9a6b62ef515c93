// The Qt Positioning backend of the location sensor: the default position source, created when
// the sensor is first switched on; without a source (no positioning service) it never switches
// on, and a source that reports an access or closed error switches off and reports a change.
// GUI thread; the source reports on the GUI thread.
#include <QGeoPositionInfoSource>

#include <mutex>

#include "platform/qt/location_sensor.h"

namespace plat::qt {

namespace {

class PositioningSensor : public LocationSensor {
 public:
  ~PositioningSensor() override { delete source_; }

  bool SetActive(bool active) override {
    if (!active) {
      if (source_ != nullptr && active_) source_->stopUpdates();
      active_ = false;
      return false;
    }
    if (active_) return true;
    if (source_ == nullptr) {
      source_ = QGeoPositionInfoSource::createDefaultSource(nullptr);
      if (source_ == nullptr) return false;
      QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, source_,
                       [this](const QGeoPositionInfo& info) { Update(info); });
      QObject::connect(source_, &QGeoPositionInfoSource::errorOccurred, source_,
                       [this](QGeoPositionInfoSource::Error error) {
                         if (error != QGeoPositionInfoSource::AccessError &&
                             error != QGeoPositionInfoSource::ClosedError)
                           return;
                         // The service refused or went away: off, and the form shows so.
                         active_ = false;
                         if (OnLocationChanged) OnLocationChanged();
                       });
    }
    source_->startUpdates();
    active_ = source_->error() == QGeoPositionInfoSource::NoError;
    return active_;
  }

  bool Active() const override { return active_; }

  LocationFix Fix() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return fix_;
  }

 private:
  void Update(const QGeoPositionInfo& info) {
    const QGeoCoordinate c = info.coordinate();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fix_ = LocationFix{};
      if (c.isValid()) {
        fix_.hasLatitude = fix_.hasLongitude = true;
        fix_.latitude = c.latitude();
        fix_.longitude = c.longitude();
        if (c.type() == QGeoCoordinate::Coordinate3D) {
          fix_.hasAltitude = true;
          fix_.altitude = c.altitude();
        }
      }
    }
    if (OnLocationChanged) OnLocationChanged();
  }

  QGeoPositionInfoSource* source_ = nullptr;
  bool active_ = false;
  mutable std::mutex mutex_;
  LocationFix fix_;
};

}  // namespace

std::unique_ptr<LocationSensor> CreatePositioningSensor() { return std::make_unique<PositioningSensor>(); }

}  // namespace plat::qt
