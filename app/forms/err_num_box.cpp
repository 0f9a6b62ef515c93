#include "app/forms/err_num_box.h"

#include <QEvent>

#include "ui_err_num_box.h"

Tfr_ErrNumBox::Tfr_ErrNumBox(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::Tfr_ErrNumBox>()) {
  ui_->setupUi(this);
  ui_->rectErr->setVisible(false);
}

Tfr_ErrNumBox::~Tfr_ErrNumBox() = default;

QDoubleSpinBox* Tfr_ErrNumBox::numbox() const { return ui_->numbox; }

QFrame* Tfr_ErrNumBox::rectErr() const { return ui_->rectErr; }

void Tfr_ErrNumBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) ui_->retranslateUi(this);
  QFrame::changeEvent(event);
}
