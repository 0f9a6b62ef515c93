// The process-wide observer site.
#include "core/observer_location.h"

namespace HV {

CObserverLocation* CObserverLocation::Instance() {
  // Created on first use (thread-safe static initialisation) and never destroyed, so readers
  // on worker threads stay valid through process exit.
  static CObserverLocation* const instance = new CObserverLocation();
  return instance;
}

void CObserverLocation::Set(const ObserverSite& site) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    site_ = site;
  }
  // Fired outside the value lock: listeners read the store back.
  Changed.Fire();
}

ObserverSite CObserverLocation::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return site_;
}

double CObserverLocation::GetLongitude() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return site_.longitude;
}

double CObserverLocation::GetLatitude() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return site_.latitude;
}

double CObserverLocation::GetAltitude() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return site_.altitude;
}

double CObserverLocation::GetTemperature() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return site_.temperature;
}

}  // namespace HV
