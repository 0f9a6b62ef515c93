// A number box with a red rectangle behind it that the owning form shows to mark the value as
// wrong. The frame has no behaviour of its own: the form reads and writes `numbox` and shows or
// hides `rectErr`. UI thread only.
#pragma once

#include <QFrame>

#include <memory>

class QDoubleSpinBox;

namespace Ui {
class Tfr_ErrNumBox;
}

class Tfr_ErrNumBox : public QFrame {
  Q_OBJECT
 public:
  explicit Tfr_ErrNumBox(QWidget* parent = nullptr);
  ~Tfr_ErrNumBox() override;

  QDoubleSpinBox* numbox() const;
  QFrame* rectErr() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  std::unique_ptr<Ui::Tfr_ErrNumBox> ui_;
};
