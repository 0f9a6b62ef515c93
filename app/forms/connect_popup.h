// The connect popup: finds the tracker on the network (or takes the saved serial port), connects,
// and disconnects. It opens as a dimming overlay over the current form of the form stack and
// reports to its caller's callback: 0 connected (or disconnected by the user), 2 left without.
// The silent attempt runs the same search and connect without showing anything. The connection
// itself runs from a 1 ms timer, so the callback never runs inside ShowConnectPopup.
// UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/timer.h"
#include "services/lan_discovery.h"

namespace Ui {
class Tf_ConnectPopup;
}
namespace plat::qt {
class FormBase;
}
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

using ConnectDoneCallback = std::function<void(int result)>;

// Sent on the default message bus when the user disconnected the device with the popup's
// Disconnect (not for any other disconnect).
struct UserDisconnectMessage {};

// Opens the popup over the current form (searching or connecting at once when not connected).
void ShowConnectPopup(ConnectDoneCallback done);
// The silent attempt; done(0) only when it connects. Does nothing while the popup is shown.
void TryAutoConnect(ConnectDoneCallback done);

class Tf_ConnectPopup : public QWidget {
  Q_OBJECT
 public:
  enum PopupState { kHidden = 0, kShowing = 1, kShown = 2, kHiding = 3 };

  // The process's popup, created on first use; tests install their own.
  static Tf_ConnectPopup* Instance();
  static void SetInstanceForTesting(Tf_ConnectPopup* popup);
  // Opens the help page: the folder and the page (the help browser installs it).
  static std::function<void(const QString& folder, const QString& page)>& HelpOpener();

  explicit Tf_ConnectPopup(QWidget* parent = nullptr);
  ~Tf_ConnectPopup() override;

  void Open(ConnectDoneCallback done);
  void AutoConnect(ConnectDoneCallback done);

  int State() const { return popupState_; }
  const std::vector<HV::FoundDevice>& FoundDevices() const { return foundDevices_; }
  plat::qt::Timer& ConnectTimer() { return tmUIRefresh_; }
  QWidget* Overlay() const;
  QWidget* Card() const;
  QLabel* StateLabel() const;
  QPushButton* ActionButton() const;
  QPushButton* CancelButton() const;
  QPushButton* HelpLink() const;
  QListWidget* DeviceList() const;
  QCheckBox* WifiOffBox() const;
  QLabel* Label(const char* objectName) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool Connected() const;
  bool Serial() const;
  void SetShown(bool show);
  void HidePopup();
  void Finish(int result);
  void UpdateButtons();
  void RefreshInfo();
  void SearchDevices();
  // Paints the shown popup as it stands now, before a step that holds the window's thread.
  void PaintNow();
  void StartConnect();
  void DoConnect();
  void ActionClick();
  void ItemClick();
  void HelpClick();
  void CancelHost();
  bool FilterBelow(QObject* watched, QEvent* event);
  void FocusNextInside(QWidget* from, bool forward);
  void OnApplicationStateChanged(Qt::ApplicationState state);

  std::unique_ptr<Ui::Tf_ConnectPopup> ui_;
  ConnectDoneCallback doneCallback_;
  QPointer<plat::qt::FormBase> host_;
  QPointer<QWidget> savedFocus_;  // the window's focus when the popup opened
  int popupResult_ = 0;
  int popupState_ = kHidden;
  std::vector<HV::FoundDevice> foundDevices_;
  plat::qt::Timer tmUIRefresh_;
};
