#include "app/forms/clicker.h"

#include <QMouseEvent>

#include "ui_clicker.h"

TClickArea::TClickArea(QWidget* parent) : QWidget(parent) {}

void TClickArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  down_ = true;
  emit MouseDown();
}

void TClickArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !down_) return QWidget::mouseReleaseEvent(event);
  down_ = false;
  emit MouseUp();
  if (rect().contains(event->position().toPoint())) emit Clicked();
}

void TClickArea::leaveEvent(QEvent* event) {
  emit MouseLeave();
  QWidget::leaveEvent(event);
}

Tfr_Clicker::Tfr_Clicker(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::Tfr_Clicker>()) {
  ui_->setupUi(this);
  ui_->rect->hide();
  connect(ui_->rectClick, &TClickArea::MouseDown, this, [this] { clickMouseDown(); });
  connect(ui_->rectClick, &TClickArea::MouseUp, this, [this] { clickMouseUp(); });
  connect(ui_->rectClick, &TClickArea::MouseLeave, this, [this] { clickMouseLeave(); });
  connect(ui_->rectClick, &TClickArea::Clicked, this, &Tfr_Clicker::Click);
}

Tfr_Clicker::~Tfr_Clicker() = default;

QString Tfr_Clicker::Title() const { return ui_->lbTb->text(); }
void Tfr_Clicker::setTitle(const QString& title) { ui_->lbTb->setText(title); }
QLabel* Tfr_Clicker::Detail() const { return ui_->lbDetail; }
bool Tfr_Clicker::Highlighted() const { return !ui_->rect->isHidden(); }
TClickArea* Tfr_Clicker::ClickArea() const { return ui_->rectClick; }

void Tfr_Clicker::clickMouseDown() { ui_->rect->show(); }
void Tfr_Clicker::clickMouseUp() { ui_->rect->hide(); }
void Tfr_Clicker::clickMouseLeave() { ui_->rect->hide(); }
