#include "platform/qt/location_sensor.h"

#include <QFileInfo>
#include <QLibrary>

#include <utility>
#include <vector>

#include "platform/std/app_folder.h"
#include "platform/std/debug_output.h"

namespace plat::qt {

namespace {
std::function<std::unique_ptr<LocationSensor>()>& Factory() {
  static std::function<std::unique_ptr<LocationSensor>()> factory;
  return factory;
}

std::string& ModuleForTesting() {
  static std::string path;
  return path;
}

#ifdef LUMI_QT_POSITIONING
// The Qt Positioning backend (positioning/qt_location_sensor.cpp), read from its module when the
// sensor is first switched on; until then nothing of it is loaded. A module that cannot be
// loaded is not tried again: the sensor then stays off.
class DeferredPositioningSensor final : public LocationSensor {
 public:
  bool SetActive(bool active) override {
    if (backend_ == nullptr && (!active || !Load())) return false;
    return backend_->SetActive(active);
  }
  bool Active() const override { return backend_ != nullptr && backend_->Active(); }
  LocationFix Fix() const override { return backend_ != nullptr ? backend_->Fix() : LocationFix{}; }

 private:
  static std::vector<std::string> Candidates() {
    if (!ModuleForTesting().empty()) return {ModuleForTesting()};
    const std::string exeDir = plat::ExecutableDir();
    return {exeDir + "/" LUMI_POSITIONING_MODULE,
            exeDir + "/" LUMI_POSITIONING_INSTALLED_DIR "/" LUMI_POSITIONING_MODULE};
  }

  bool Load() {
    if (tried_) return false;
    tried_ = true;
    using Create = LocationSensor* (*)();
    for (const std::string& path : Candidates()) {
      if (!QFileInfo::exists(QString::fromStdString(path))) continue;
      QLibrary module(QString::fromStdString(path));  // stays loaded: nothing unloads it
      const auto create = reinterpret_cast<Create>(module.resolve("lumivor_create_positioning_sensor"));
      if (create == nullptr) {
        plat::DebugOutput("Location sensor: " + module.errorString().toStdString());
        continue;
      }
      backend_.reset(create());
      backend_->OnLocationChanged = [this] {
        if (OnLocationChanged) OnLocationChanged();
      };
      return true;
    }
    plat::DebugOutput("Location sensor: no positioning module could be loaded");
    return false;
  }

  std::unique_ptr<LocationSensor> backend_;
  bool tried_ = false;
};
#endif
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
  return std::make_unique<DeferredPositioningSensor>();
#else
  return std::make_unique<NoLocationSensor>();
#endif
}

void SetLocationSensorFactory(std::function<std::unique_ptr<LocationSensor>()> factory) {
  Factory() = std::move(factory);
}

void SetPositioningModuleForTesting(std::string path) { ModuleForTesting() = std::move(path); }

}  // namespace plat::qt
