#include "app/forms/location_form.h"

#include <QApplication>
#include <QMetaObject>

#include <cmath>
#include <numbers>

#include "app/forms/toaster.h"
#include "app/forms_man.h"
#include "app/form_style.h"
#include "app/layout_util.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "platform/std/exception.h"
#include "services/astro_format.h"
#include "services/loc_manager.h"
#include "ui_location_form.h"

bool ShowAltitudeRows = true;

namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180.0;

double Dms(const QSpinBox* d, const QSpinBox* m, const QSpinBox* s) {
  return d->value() + m->value() / 60.0 + s->value() / 3600.0;
}

void FillBoxes(double angle, QPushButton* positive, QPushButton* negative, QSpinBox* d, QSpinBox* m, QSpinBox* s) {
  const HV::AngleTexts t = HV::SplitAngle(angle, true, HV::ANGLE_SECONDS);
  (t.sign >= 0 ? positive : negative)->setChecked(true);
  d->setValue(QString::fromStdString(t.whole).toInt());
  m->setValue(QString::fromStdString(t.minutes).toInt());
  s->setValue(QString::fromStdString(t.seconds).toInt());
}

}  // namespace

Tf_Location* Tf_Location::Instance() {
  static Tf_Location* form = new Tf_Location(plat::qt::CreateLocationSensor());
  return form;
}

Tf_Location::Tf_Location(std::unique_ptr<plat::qt::LocationSensor> sensor, QWidget* parent)
    : FormBase(parent), ui_(std::make_unique<Ui::Tf_Location>()), sensor_(std::move(sensor)) {
  ui_->setupUi(this);
  SetCaption(tr("Location"));
  FollowDayNightSheet(this, "location");
  SetAlignLeft(ui_->btBack);
  OnClose = [this](FormBase*) { FormClose(); };
  connect(ui_->btBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(ui_->SwcLocationGps, &QCheckBox::toggled, this, [this] {
    if (switchTag_ != -1) SwcLocationGpsSwitch();
  });
  TmOneShotBg_Start.SetInterval(3000);
  TmOneShotBg_Start.OnTimer = [this] { TmOneShotBg_StartTimer(); };
  TmOneShotBackground.SetInterval(20000);
  TmOneShotBackground.OnTimer = [this] { TmOneShotBackgroundTimer(); };
  sensor_->OnLocationChanged = [this] { LocSensor_OnChange(); };
  ui_->tbGpsAlt->setVisible(ShowAltitudeRows);
  ui_->tbManualAlt->setVisible(ShowAltitudeRows);
  ui_->layGps->setVisible(false);
  SetHemisphereTexts();
}

Tf_Location::~Tf_Location() { sensor_->OnLocationChanged = nullptr; }

void Tf_Location::StartBackgroundRead() {
  if (HV::CLocManager::Instance()->GetUseSensor() && !TmOneShotBg_Start.Enabled())
    TmOneShotBg_Start.SetEnabled(true);
}

LocationReading Tf_Location::ReadSensor() const {
  double lat = NAN, lon = NAN, alt = NAN;
  const plat::qt::LocationFix fix = sensor_->Fix();
  if (fix.hasLatitude) lat = fix.latitude * kRadPerDeg;
  if (fix.hasLongitude) lon = -(fix.longitude * kRadPerDeg);
  if (fix.hasAltitude) alt = fix.altitude;
  LocationReading r;
  r.valid = !std::isnan(lat) && !std::isnan(lon);
  r.latitude = lat;
  r.longitude = lon;
  r.altitude = std::isnan(alt) ? 0.0 : alt;
  return r;
}

void Tf_Location::SaveReading(const LocationReading& reading) {
  if (!reading.valid) throw HV::Exception("Error: Tf_Location::SaveReading()");
  HV::CLocManager* loc = HV::CLocManager::Instance();
  loc->SetLatitude(reading.latitude);
  loc->SetLongitude(reading.longitude);
  loc->SetAltitude(reading.altitude);
  loc->SetLocationSet(true);
}

LocationReading Tf_Location::ManualReading() const {
  LocationReading r;
  r.latitude = (ui_->BtnLatN->isChecked() ? 1 : -1) * Dms(ui_->EdLatD, ui_->EdLatM, ui_->EdLatS) * kRadPerDeg;
  r.longitude = (ui_->BtnLonW->isChecked() ? 1 : -1) * Dms(ui_->EdLonD, ui_->EdLonM, ui_->EdLonS) * kRadPerDeg;
  r.altitude = ui_->EdAltMeters->value();
  r.valid = true;
  return r;
}

void Tf_Location::UpdateSensorStatus() {
  const bool active = sensor_->Active();
  bool valid = false;
  if (active) {
    const LocationReading r = ReadSensor();
    valid = r.valid;
    ShowBelow(ui_->TbPermissionReminder, ui_->tbGpsStatus, !valid, false);
    if (valid) {
      ui_->lbGpsLat->setText(QString::fromStdString(HV::FormatLatitude(r.latitude)));
      ui_->lbGpsLong->setText(QString::fromStdString(HV::FormatLongitude(r.longitude)));
      ui_->lbGpsAlt->setText(QString::number(std::round(r.altitude), 'f', 0));
    } else {
      ui_->lbGpsStatus->setText(tr("No Signal"));
      ui_->SpinnerGpsWaiting->setVisible(true);
    }
  } else {
    ShowBelow(ui_->TbPermissionReminder, ui_->tbGpsStatus, true, false);
    ui_->lbGpsStatus->setText(tr("No Location Sensor"));
    ui_->SpinnerGpsWaiting->setVisible(false);
  }
  ui_->tbGpsStatus->setVisible(!valid);
  ui_->layReading->setVisible(valid);
  ShowBelow(ui_->tbGpsAlt, ui_->tbGpsLong, ShowAltitudeRows, false);
}

void Tf_Location::StartSensor(bool background) {
  const bool active = sensor_->SetActive(true);
  if (active && background) {
    TmOneShotBackground.SetEnabled(true);
  } else if (!active && background) {
    ShowToast("Cannot read location sensor");
  } else {
    UpdateSensorStatus();
  }
}

void Tf_Location::LocSensor_OnChange() {
  // Any thread: the work runs later on the UI thread and reads the newest fix then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        plat::qt::GuardedCall([this] {
          if (TmOneShotBackground.Enabled()) {
            const LocationReading r = ReadSensor();
            if (!r.valid) return;
            TmOneShotBackground.SetEnabled(false);
            SaveReading(r);
            sensor_->SetActive(false);
            ShowToast("Location Updated");
          } else {
            UpdateSensorStatus();
          }
        });
      },
      Qt::QueuedConnection);
}

void Tf_Location::TmOneShotBg_StartTimer() {
  TmOneShotBg_Start.SetEnabled(false);
  if (!TmOneShotBackground.Enabled()) StartSensor(true);
}

void Tf_Location::TmOneShotBackgroundTimer() {
  TmOneShotBackground.SetEnabled(false);
  sensor_->SetActive(false);
  ShowToast("Cannot read location sensor");
}

void Tf_Location::FormShow() {
  switchTag_ = -1;
  ui_->SwcLocationGps->setChecked(HV::CLocManager::Instance()->GetUseSensor());
  switchTag_ = 0;
  SwcLocationGpsSwitch();
  SetHemisphereTexts();
}

void Tf_Location::SetHemisphereTexts() {
  ui_->BtnLatN->setText(tr("N"));
  ui_->BtnLatS->setText(tr("S"));
  ui_->BtnLonW->setText(tr("W"));
  ui_->BtnLonE->setText(tr("E"));
}

void Tf_Location::FillManualFromStore() {
  HV::CLocManager* loc = HV::CLocManager::Instance();
  FillBoxes(loc->GetLatitude(), ui_->BtnLatN, ui_->BtnLatS, ui_->EdLatD, ui_->EdLatM, ui_->EdLatS);
  FillBoxes(loc->GetLongitude(), ui_->BtnLonW, ui_->BtnLonE, ui_->EdLonD, ui_->EdLonM, ui_->EdLonS);
  ui_->EdAltMeters->setValue(static_cast<int>(std::lround(loc->GetAltitude())));
}

void Tf_Location::SwcLocationGpsSwitch() {
  const bool on = ui_->SwcLocationGps->isChecked();
  ShowBelow(ui_->layGps, ui_->tbUseGps, on, false);
  ShowBelow(ui_->layManual, ui_->layGps, !on, false);
  TmOneShotBackground.SetEnabled(false);
  if (on) {
    StartSensor(false);
  } else {
    sensor_->SetActive(false);
    ShowBelow(ui_->tbManualAlt, ui_->tbManualLong, ShowAltitudeRows, false);
    FillManualFromStore();
  }
}

void Tf_Location::FormClose() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  HV::CLocManager* loc = HV::CLocManager::Instance();
  const bool on = ui_->SwcLocationGps->isChecked();
  loc->SetUseSensor(on);
  if (on) {
    const LocationReading r = ReadSensor();
    if (r.valid)
      SaveReading(r);
    else
      loc->SetUseSensor(false);
  } else {
    SaveReading(ManualReading());
  }
  if (sensor_->Active()) sensor_->SetActive(false);
}

void Tf_Location::FormKeyUp(int key) {
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_Location::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("Location"));
  SetHemisphereTexts();
}

void LocationStartupClearFlag() { ShowAltitudeRows = false; }

void LocationStartup() { Tf_Location::Instance()->StartBackgroundRead(); }

void ShowLocationForm() { CFormsMan::Instance()->Show(Tf_Location::Instance()); }
