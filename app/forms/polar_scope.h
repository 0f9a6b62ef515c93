// The polar-scope clock: a reticle drawn where Polaris (north) or four Octans stars (south) stand
// now for the observer's longitude, the longitude, the local time and Polaris's clock reading,
// ticking once a second while shown; two buttons switch the tracker's polar-scope light.
// UI thread only.
#pragma once

#include <QColor>
#include <QPalette>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/qt/form_base.h"
#include "platform/qt/timer.h"

class QLabel;
class QPainter;
class QPushButton;

namespace Ui {
class Tf_PolarScope;
class Tfr_PolarScope;
}  // namespace Ui

// The paint box: clips and hands its painting to OnPaint. Its colours come from the day and
// night style sheets (qproperty-reticleColor and the others); one the sheets leave unset is drawn
// in the palette's text colour.
class TPaintBox : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor reticleColor MEMBER reticleColor)
  Q_PROPERTY(QColor polarisColor MEMBER polarisColor)
  Q_PROPERTY(QColor starColor MEMBER starColor)
 public:
  explicit TPaintBox(QWidget* parent = nullptr);

  std::function<void(QPainter& painter, const QSize& size)> OnPaint;
  // The colour to draw with: c, or the palette's text colour while the sheets set none.
  QColor Use(const QColor& c) const { return c.isValid() ? c : palette().color(QPalette::WindowText); }
  QColor reticleColor;  // circles, ticks, labels, star outlines
  QColor polarisColor;
  QColor starColor;  // the Octans stars' fill

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The reticle frame: hemisphere buttons, text rows and the paint box.
class Tfr_PolarScope : public QWidget {
  Q_OBJECT
 public:
  explicit Tfr_PolarScope(QWidget* parent = nullptr);
  ~Tfr_PolarScope() override;

  void Start();  // with a stored location: ticking, else the location question
  void Stop();

  // Draws the reticle for a box of the given size (paint box and tests), in the paint box's
  // colours.
  void PaintReticle(QPainter& painter, const QSize& size) const;
  void Tick();
  void Retranslate();

  // The controls of the frame's layout.
  QPushButton* btNorth = nullptr;
  QPushButton* btSouth = nullptr;
  TPaintBox* PaintBox = nullptr;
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

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void OnLocationDialogClosed(int result);

  std::unique_ptr<Ui::Tfr_PolarScope> ui_;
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

  // The controls of the form's layout.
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

  std::unique_ptr<Ui::Tf_PolarScope> ui_;
  bool lightRequested_ = false;
};
