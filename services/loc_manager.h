// The observer's site between the settings file and the process-wide observer location: Init
// loads the saved site into the store, and from then on every change of the store is announced
// as a CLocManager::ChangedMessage on the default message bus. Setters change the store, then
// save the value. Also keeps the location form's two flags. UI thread only.
#pragma once

namespace HV {

class CLocManager {
 public:
  // Sent (synchronously, on the changing thread) for every change of the observer location
  // after Init, also when no value changed. No fields.
  struct ChangedMessage {};

  // The process-wide manager, created on first use and never destroyed.
  static CLocManager* Instance();

  // Loads "loc.long", "loc.lat", "loc.alt" (default 0) and "loc.temp_cel" (default 10) into the
  // observer location without announcing that load, then announces every later change. The
  // listener is added once, however often Init runs.
  void Init();

  // The settings file's values, or their defaults.
  double GetSavedLongitude();
  double GetSavedLatitude();
  double GetSavedAltitude();
  double GetSavedTemperature();
  // Write one key; the file is saved at once. The temperature is never written.
  void SaveLongitude(double longitude);
  void SaveLatitude(double latitude);
  void SaveAltitude(double altitude);

  // "loc.use_sensor": take the location from the location sensor (default true).
  bool GetUseSensor();
  void SetUseSensor(bool use);
  // "loc.set": a location has been entered or read at least once (default false).
  bool IsLocationSet();
  void SetLocationSet(bool set);

  // The observer location's values: radians (longitude positive west), metres.
  double GetLongitude() const;
  double GetLatitude() const;
  double GetAltitude() const;
  // Latitude 0 or more (false for NaN).
  bool IsNorthernHemisphere() const;

  // Change one value of the observer location (which announces it), then save its key.
  void SetLongitude(double longitude);
  void SetLatitude(double latitude);
  void SetAltitude(double altitude);

  CLocManager(const CLocManager&) = delete;
  CLocManager& operator=(const CLocManager&) = delete;

 private:
  CLocManager() = default;

  bool listening_ = false;  // the change listener is installed
  bool loading_ = false;    // Init is putting the saved site into the store
};

}  // namespace HV
