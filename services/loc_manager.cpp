// The observer's site, its settings keys and its change message.
#include "services/loc_manager.h"

#include "core/observer_location.h"
#include "platform/std/message_bus.h"
#include "services/kvstore.h"

namespace HV {

namespace {

constexpr const char* kLongitudeKey = "loc.long";
constexpr const char* kLatitudeKey = "loc.lat";
constexpr const char* kAltitudeKey = "loc.alt";
constexpr const char* kTemperatureKey = "loc.temp_cel";
constexpr const char* kUseSensorKey = "loc.use_sensor";
constexpr const char* kLocationSetKey = "loc.set";
constexpr double kDefaultTemperature = 10.0;

double ReadDouble(const char* key, double def) { return CKVStore(true).GetDouble(key, def); }

void WriteDouble(const char* key, double value) { CKVStore(true).SetDouble(key, value); }

// Replaces one value of the observer location; its change event runs the listeners (and so
// delivers the change message) before this returns.
void ChangeSite(double ObserverSite::*field, double value) {
  CObserverLocation* store = CObserverLocation::Instance();
  ObserverSite site = store->Get();
  site.*field = value;
  store->Set(site);
}

}  // namespace

CLocManager* CLocManager::Instance() {
  static CLocManager* const instance = new CLocManager();
  return instance;
}

void CLocManager::Init() {
  ObserverSite site;
  site.longitude = GetSavedLongitude();
  site.latitude = GetSavedLatitude();
  site.altitude = GetSavedAltitude();
  site.temperature = GetSavedTemperature();
  CObserverLocation* store = CObserverLocation::Instance();
  loading_ = true;
  try {
    store->Set(site);
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  if (listening_) return;
  listening_ = true;
  // The id is not kept: the listener stays for the life of the process.
  store->Changed.AddListener([this] {
    if (loading_) return;
    plat::DefaultMessageBus().Send(ChangedMessage{});
  });
}

double CLocManager::GetSavedLongitude() { return ReadDouble(kLongitudeKey, 0.0); }
double CLocManager::GetSavedLatitude() { return ReadDouble(kLatitudeKey, 0.0); }
double CLocManager::GetSavedAltitude() { return ReadDouble(kAltitudeKey, 0.0); }
double CLocManager::GetSavedTemperature() { return ReadDouble(kTemperatureKey, kDefaultTemperature); }

void CLocManager::SaveLongitude(double longitude) { WriteDouble(kLongitudeKey, longitude); }
void CLocManager::SaveLatitude(double latitude) { WriteDouble(kLatitudeKey, latitude); }
void CLocManager::SaveAltitude(double altitude) { WriteDouble(kAltitudeKey, altitude); }

bool CLocManager::GetUseSensor() { return CKVStore(true).GetInt(kUseSensorKey, 1) != 0; }
void CLocManager::SetUseSensor(bool use) { CKVStore(true).SetInt(kUseSensorKey, use ? 1 : 0); }

bool CLocManager::IsLocationSet() { return CKVStore(true).GetInt(kLocationSetKey, 0) != 0; }
void CLocManager::SetLocationSet(bool set) { CKVStore(true).SetInt(kLocationSetKey, set ? 1 : 0); }

double CLocManager::GetLongitude() const { return CObserverLocation::Instance()->GetLongitude(); }
double CLocManager::GetLatitude() const { return CObserverLocation::Instance()->GetLatitude(); }
double CLocManager::GetAltitude() const { return CObserverLocation::Instance()->GetAltitude(); }

bool CLocManager::IsNorthernHemisphere() const { return GetLatitude() >= 0.0; }

void CLocManager::SetLongitude(double longitude) {
  ChangeSite(&ObserverSite::longitude, longitude);
  SaveLongitude(longitude);
}

void CLocManager::SetLatitude(double latitude) {
  ChangeSite(&ObserverSite::latitude, latitude);
  SaveLatitude(latitude);
}

void CLocManager::SetAltitude(double altitude) {
  ChangeSite(&ObserverSite::altitude, altitude);
  SaveAltitude(altitude);
}

}  // namespace HV
