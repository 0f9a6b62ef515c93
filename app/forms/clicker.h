// A clickable row of the settings form: a title at the left, an optional detail and a ">" at the
// right; pressing anywhere on the row highlights it until the press ends or leaves the row, and
// a click emits Click. The highlight's colour comes from the style sheet of the form it sits in
// (QFrame#rect). UI thread only.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class Tfr_Clicker;
}

// The transparent area over the whole row that takes the mouse: it reports the press, its end,
// the pointer leaving, and a click (a release inside the area).
class TClickArea : public QWidget {
  Q_OBJECT
 public:
  explicit TClickArea(QWidget* parent = nullptr);

 signals:
  void MouseDown();
  void MouseUp();
  void MouseLeave();
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool down_ = false;
};

class Tfr_Clicker : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString title READ Title WRITE setTitle)
 public:
  explicit Tfr_Clicker(QWidget* parent = nullptr);
  ~Tfr_Clicker() override;

  QString Title() const;
  void setTitle(const QString& title);  // the row's title (lbTb)
  QLabel* Detail() const;               // lbDetail
  bool Highlighted() const;             // rect is shown
  TClickArea* ClickArea() const;        // rectClick

 signals:
  void Click();

 private:
  void clickMouseDown();
  void clickMouseUp();
  void clickMouseLeave();

  std::unique_ptr<Ui::Tfr_Clicker> ui_;
};
