// The Qt Positioning backend of the location sensor, built as a module of its own
// (lumivor-positioning.so) that the sensor loads when it is first switched on, so the program
// starts without the positioning library; the module's one entry is
// lumivor_create_positioning_sensor. The backend's default position source is created then too.
// It switches on only where a positioning service answers behind the source: without one (no
// source, or GeoClue's source with no GeoClue on the system bus) it stays off, as a build without
// a sensor does; a source that reports an access or closed error switches off and reports a change.
// GUI thread; the source reports on the GUI thread.
#include <QGeoPositionInfoSource>

#ifdef LUMI_QT_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#endif

#include <mutex>

#include "platform/qt/location_sensor.h"

namespace plat::qt {

namespace {

#ifdef LUMI_QT_DBUS
// The bus daemon answers at once; a daemon that does not is no positioning service either.
constexpr int kBusTimeoutMs = 1000;
#endif

// Whether a positioning service answers behind the source. GeoClue's plugin makes a source
// whether or not GeoClue runs, and without it the source stays silent for ever: it counts only
// when GeoClue is on the system bus or the bus can start it. Any other source answers by
// existing (a plugin that has no service makes no source).
bool ServiceAnswers(const QGeoPositionInfoSource& source) {
  if (source.sourceName() != QLatin1String("geoclue2")) return true;
#ifdef LUMI_QT_DBUS
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  const QString service = QStringLiteral("org.freedesktop.GeoClue2");
  const auto ask = [&bus](const char* method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kBusTimeoutMs);
  };
  const QDBusReply<bool> running = ask("NameHasOwner", {service});
  if (running.isValid() && running.value()) return true;
  const QDBusReply<QStringList> startable = ask("ListActivatableNames", {});
  return startable.isValid() && startable.value().contains(service);
#else
  return true;
#endif
}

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
      if (!ServiceAnswers(*source_)) {
        // Asked again at the next switching on: the service may have been started meanwhile.
        delete source_;
        source_ = nullptr;
        return false;
      }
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

}  // namespace plat::qt

// The module's entry: a new sensor, owned by the caller.
extern "C" Q_DECL_EXPORT plat::qt::LocationSensor* lumivor_create_positioning_sensor() {
  return new plat::qt::PositioningSensor;
}
