// The location form: the observer's place, read from the location sensor or typed as degrees,
// minutes and seconds with N/S and W/E, stored through the location manager when the form
// closes. The same (hidden) form reads the sensor once in the background at start-up and stores
// the first fix, or gives up after 20 s. UI thread only; the sensor may report on any thread.
#pragma once

#include <memory>

#include "platform/qt/form_base.h"
#include "platform/qt/location_sensor.h"
#include "platform/qt/timer.h"

namespace Ui {
class Tf_Location;
}

// Whether the altitude rows are shown; the start-up turns it off before any form exists.
extern bool ShowAltitudeRows;

// One reading: radians (latitude north, longitude west positive), metres.
struct LocationReading {
  bool valid = false;
  double latitude = 0, longitude = 0, altitude = 0;
};

class Tf_Location : public plat::qt::FormBase {
  Q_OBJECT
 public:
  // The process's form (hidden until opened), created on first use with the build's sensor.
  static Tf_Location* Instance();
  explicit Tf_Location(std::unique_ptr<plat::qt::LocationSensor> sensor, QWidget* parent = nullptr);
  ~Tf_Location() override;

  // Start-up: with "loc.use_sensor" on, a background read starts after 3000 ms.
  void StartBackgroundRead();

  LocationReading ReadSensor() const;
  // Stores a valid reading; an invalid one raises "Error: Tf_Location::SaveReading()".
  void SaveReading(const LocationReading& reading);
  // The reading the manual boxes and buttons give.
  LocationReading ManualReading() const;

  plat::qt::LocationSensor& LocSensor() { return *sensor_; }
  plat::qt::Timer TmOneShotBg_Start;
  plat::qt::Timer TmOneShotBackground;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;

 private:
  void FormClose();
  void SwcLocationGpsSwitch();
  void TmOneShotBg_StartTimer();
  void TmOneShotBackgroundTimer();
  void StartSensor(bool background);
  void UpdateSensorStatus();
  void LocSensor_OnChange();
  void SetHemisphereTexts();
  void FillManualFromStore();

  std::unique_ptr<Ui::Tf_Location> ui_;
  std::unique_ptr<plat::qt::LocationSensor> sensor_;
  int switchTag_ = 0;  // -1 while the code sets the switch
};

// Start-up hooks: the flag (end of InitApplication) and the background read (after the main form).
void LocationStartupClearFlag();
void LocationStartup();
// Opens the location form over the current form.
void ShowLocationForm();
