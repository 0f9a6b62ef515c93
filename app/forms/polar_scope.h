// The polar-scope clock: a reticle drawn where Polaris (north) or four Octans stars (south) stand
// now for the observer's longitude, the longitude, the local time and Polaris's clock reading,
// ticking once a second while shown; two buttons switch the tracker's polar-scope light.
// UI thread only.
#pragma once

#include <QFrame>
#include <QWidget>

#include <memory>

#include "platform/qt/form_base.h"
#include "platform/qt/timer.h"

class QLabel;
class QPainter;
class QPushButton;

// The reticle frame: hemisphere buttons, text rows and the paint box.
class Tfr_PolarScope : public QWidget {
  Q_OBJECT
 public:
  explicit Tfr_PolarScope(QWidget* parent = nullptr);
  ~Tfr_PolarScope() override;

  void Start();  // with a stored location: ticking, else the location question
  void Stop();

  // Draws the reticle for a box of the given size (paint box and tests).
  void PaintReticle(QPainter& painter, const QSize& size) const;
  void Tick();
  void Retranslate();

  QPushButton* btNorth = nullptr;
  QPushButton* btSouth = nullptr;
  QWidget* PaintBox = nullptr;
  QWidget* LayLong = nullptr;
  QWidget* LayTime = nullptr;
  QWidget* LayPosPolaris = nullptr;
  QWidget* LayPosOctans = nullptr;
  QLabel* LabelLat = nullptr;
  QLabel* LbLat = nullptr;
  QLabel* LabelTime = nullptr;
  QLabel* LbTime = nullptr;
  QLabel* LbPPos = nullptr;
  QLabel* lbPClock = nullptr;
  QLabel* LbOctPos = nullptr;
  plat::qt::Timer TimerPScope;

 private:
  void OnLocationDialogClosed(int result);
};

class Tf_PolarScope : public plat::qt::FormBase {
  Q_OBJECT
 public:
  static Tf_PolarScope* Instance();
  explicit Tf_PolarScope(QWidget* parent = nullptr);
  ~Tf_PolarScope() override;

  // Connect-popup callback: 0 = connected.
  void ApplyLight(int result);
  bool LightRequested() const { return lightRequested_; }

  Tfr_PolarScope* fr_PolarScope = nullptr;
  QPushButton* btBack = nullptr;
  QPushButton* btnLocation = nullptr;
  QPushButton* btLightOn = nullptr;
  QPushButton* btLightOff = nullptr;
  QWidget* LayLightInner = nullptr;
  QFrame* fr_StatusFooter = nullptr;

 protected:
  void FormShow() override;
  void FormKeyUp(int key) override;
  void Retranslate() override;

 private:
  void btLightClick(QPushButton* sender);
  void UpdateLightRow();

  QLabel* title_ = nullptr;
  bool lightRequested_ = false;
};
