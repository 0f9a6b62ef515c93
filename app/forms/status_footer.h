// The status footer at the bottom of the forms that show the device: the connection button (the
// device's name, or the connection state), the power level, the Status button of a running task,
// and above them one application-wide message line the user can close. Every footer follows the
// connector's events and the shared message by itself. UI thread only.
#pragma once

#include <QFrame>
#include <QString>

#include <memory>

#include "core/nullable.h"
#include "services/task_params.h"

namespace Ui {
class Tfr_StatusFooter;
}
class QLabel;
class QPushButton;

// The shared message was set; `text` is the new message (empty: none).
struct FooterMsgChangedMessage {
  QString text;
};

// Stores the shared footer message and tells every footer at once; the empty text clears it.
void SetFooterMessage(const QString& text);
QString FooterMessage();

class Tfr_StatusFooter : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kBarHeight = 46;
  static constexpr int kMessageHeight = 46;
  static constexpr double kMinFontSize = 8;

  explicit Tfr_StatusFooter(QWidget* parent = nullptr);
  ~Tfr_StatusFooter() override;

  // The three buttons from the connector's current state.
  void Refresh();

  QPushButton* ConnectionButton() const;
  QPushButton* PowerButton() const;
  QPushButton* StatusButton() const;
  QPushButton* CloseButton() const;
  QLabel* MessageLabel() const;
  bool MessageShown() const;
  // "connected" or "disconnected": the style sheets' selector of the connection button.
  QString ConnectionState() const;

  // The text of the running task's status dialog for the task record and the device's status,
  // with the local wall clock now at nowWallMs.
  static QString TaskStatusText(const TaskParams& task, const HV::Nullable<DeviceStatus>& status,
                                int64_t nowWallMs);

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The connection button's text at the size its state asks for, or smaller when it would not
  // fit the shown button (a long device name, a longer translation), never below kMinFontSize.
  void FitConnectionText();
  void ShowMessage(const QString& text);
  void OnConnectDone(int result);
  void QueryStatus(int result);
  void ConnectionClick();
  void PowerOrStatusClick(bool taskStatus);

  std::unique_ptr<Ui::Tfr_StatusFooter> ui_;
  double baseFontSize_ = 0;
  double connectionFontSize_ = 0;  // the size the connection state asks for
  bool queryTaskStatus_ = false;
  int statusListener_ = -1, connectionListener_ = -1, connectingListener_ = -1;
  int messageSubscription_ = -1;
};
