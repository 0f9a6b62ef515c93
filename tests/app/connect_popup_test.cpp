// The connect popup against the simulated tracker: opened while connected, the network search
// with two trackers (they bind the tracker's port, so those tests hold the port's lock), the
// serial port over a pseudo-terminal, a failed connect and its texts, leaving with Cancel, Back
// and the help link, the silent attempt, and the popup's guards against a changed host, a
// silent attempt while it is shown and a stored connection type it does not know; a minimise
// while it waits, the keyboard held inside it, the connecting state painted under the busy cursor
// before the connect holds the window, the searching state on screen while the search holds it,
// the device's name kept whole in the help lines, and the one tracker on the network connected
// without a click.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "app/forms/status_footer.h"
#include "app/lvm_manager.h"
#include "platform/qt/keys.h"
#include "platform/std/debug_output.h"
#include "platform/std/time_source.h"
#include "platform/std/translator.h"
#include "services/connector_util.h"
#include "services/lang_manager.h"
#include "services/lan_discovery_testing.h"
#include "services/lvm_connector.h"
#include "tests/app/device_fixture.h"
#include "tests/sim/sim_client.h"

namespace app_test {
namespace {

// Where name stands in text, as its first and last positions ({-1, -1} when it is not there);
// characters that only steer the line breaks (joiners, no-break spaces for spaces) match through.
std::pair<int, int> NameSpan(const QString& text, const QString& name) {
  for (int start = 0; start < text.size(); ++start) {
    int t = start;
    int n = 0;
    while (t < text.size() && n < name.size()) {
      if (t > start && text[t].category() == QChar::Other_Format) {
        ++t;
        continue;
      }
      const bool same = text[t] == name[n] || (text[t].isSpace() && name[n].isSpace());
      if (!same) break;
      ++t;
      ++n;
    }
    if (n == name.size()) return {start, t - 1};
  }
  return {-1, -1};
}

// The text as read, without the characters that only steer the line breaks.
QString AsRead(QString text) {
  text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
  return text.replace(QChar(0x00A0), QChar(' '));
}

class ConnectPopup : public DeviceTest {
 protected:
  ConnectDoneCallback Recorder() {
    return [this](int result) { results_.push_back(result); };
  }
  bool OverlayOnHost() const { return popup_->Overlay()->parent() == &host_ && popup_->Overlay()->isVisible(); }
  void UseSerial(const std::string& port) {
    CConnectorUtil::Instance().SetCommType(1);
    CConnectorUtil::Instance().SetSerialName(port);
  }
  tracker_sim::Simulator& StartSerialSim() {
    tracker_sim::Config c = SimConfig();
    c.pty = true;
    return StartSim(c);
  }
  std::vector<int> results_;
};

TEST_F(ConnectPopup, OpenedWhileConnectedOffersDisconnectAndTheWifiOffBox) {
  StartSim();
  Connect();
  ShowConnectPopup(Recorder());
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kShown);
  EXPECT_TRUE(OverlayOnHost());
  EXPECT_EQ(popup_->StateLabel()->text(), "Connected");
  EXPECT_EQ(popup_->ActionButton()->text(), "Disconnect");
  EXPECT_FALSE(popup_->WifiOffBox()->isHidden());
  EXPECT_TRUE(popup_->Label("lbDeviceName")->text().startsWith("Device: "));
  EXPECT_TRUE(popup_->Overlay()->findChild<QWidget*>("layList")->isHidden());
  // The card's size follows the host's.
  EXPECT_EQ(popup_->Card()->width(), std::min(500, static_cast<int>(host_.width() * 0.822)));
  EXPECT_EQ(popup_->Card()->height(), std::min(500, static_cast<int>(host_.height() * 0.697)));

  popup_->WifiOffBox()->click();
  EXPECT_NE(ReadFile().find("cxn.dxn_wifi_off"), std::string::npos);
  EXPECT_TRUE(HV::CAppCore::Instance()->GetDisconnectWifiOff());
  popup_->WifiOffBox()->click();
  EXPECT_FALSE(HV::CAppCore::Instance()->GetDisconnectWifiOff());

  EXPECT_TRUE(results_.empty());
  QTest::mouseClick(popup_->ActionButton(), Qt::LeftButton);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(results_, std::vector<int>{0});
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kHidden);
  EXPECT_FALSE(OverlayOnHost());
}

TEST_F(ConnectPopup, SerialPortConnectsFromTheTimerAfterTheOpeningReturns) {
  StartSerialSim();
  UseSerial(sim_->ptyPath());
  ShowConnectPopup(Recorder());
  EXPECT_TRUE(results_.empty());  // never inside the opening
  EXPECT_EQ(popup_->StateLabel()->text(), "Connecting...");
  EXPECT_FALSE(popup_->CancelButton()->isEnabled());
  EXPECT_TRUE(popup_->Overlay()->findChild<QWidget*>("layList")->isHidden());
  Advance(1);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(results_, std::vector<int>{0});
  EXPECT_FALSE(OverlayOnHost());
}

TEST_F(ConnectPopup, FailedConnectStaysOpenWithTheHelpLinesUntilCancelled) {
  UseSerial("/nonexistent/lumi-tty");
  plat::ScopedDebugCapture trace;
  ShowConnectPopup(Recorder());
  Advance(1);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  // The port and the system's reason are in the developers' trace.
  const std::vector<std::string> lines = trace.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("/nonexistent/lumi-tty") != std::string::npos &&
           l.find("No such file or directory") != std::string::npos;
  }));
  EXPECT_EQ(popup_->StateLabel()->text(), "Cannot Connect");
  EXPECT_FALSE(popup_->Overlay()->findChild<QWidget*>("layHelp")->isHidden());
  const QString device = HV::CAppCore::Instance()->GetDeviceName();
  EXPECT_EQ(AsRead(popup_->Label("lbShortHelp1")->text()), "1. Turn on " + device + "'s WiFi.");
  EXPECT_EQ(AsRead(popup_->Label("lbShortHelp2")->text()), "2. Join the same WiFi network as " + device + ".");
  EXPECT_TRUE(popup_->ActionButton()->isEnabled());
  EXPECT_EQ(popup_->ActionButton()->text(), "Connect");
  EXPECT_TRUE(results_.empty());
  EXPECT_TRUE(OverlayOnHost());
  QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(results_, std::vector<int>{2});
  EXPECT_FALSE(OverlayOnHost());
}

TEST_F(ConnectPopup, BackKeyAndHelpLinkLeaveWithTwo) {
  UseSerial("/nonexistent/lumi-tty");
  QString opened;
  Tf_ConnectPopup::HelpOpener() = [&](const QString& folder, const QString& page) {
    opened = folder + "/" + page;
    EXPECT_EQ(results_, std::vector<int>{2});  // the callback has run first
  };
  ShowConnectPopup(Recorder());
  Advance(1);
  QTest::keyRelease(&host_, Qt::Key_Back);
  EXPECT_EQ(results_, std::vector<int>{2});
  EXPECT_FALSE(OverlayOnHost());
  results_.clear();
  ShowConnectPopup(Recorder());
  Advance(1);
  QTest::mouseClick(popup_->HelpLink(), Qt::LeftButton);
  EXPECT_EQ(opened, "help/connect-help.html");
  Tf_ConnectPopup::HelpOpener() = nullptr;
}

TEST_F(ConnectPopup, SilentAttemptShowsNothingAndReportsOnlyAConnection) {
  UseSerial("/nonexistent/lumi-tty");
  TryAutoConnect(Recorder());
  Advance(1);
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kHidden);
  EXPECT_TRUE(results_.empty());  // a failed silent attempt ends quietly

  StartSerialSim();
  UseSerial(sim_->ptyPath());
  TryAutoConnect(Recorder());
  EXPECT_TRUE(results_.empty());
  Advance(1);
  EXPECT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(results_, std::vector<int>{0});
  EXPECT_FALSE(OverlayOnHost());
}

TEST_F(ConnectPopup, SilentAttemptWhileShownLeavesTheUsersPopupAlone) {
  UseSerial("/nonexistent/lumi-tty");
  ShowConnectPopup(Recorder());
  Advance(1);
  ASSERT_EQ(popup_->StateLabel()->text(), "Cannot Connect");
  int silent = 0;
  TryAutoConnect([&](int) { ++silent; });
  Advance(1);
  EXPECT_EQ(popup_->StateLabel()->text(), "Cannot Connect");
  QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(results_, std::vector<int>{2});  // the user's callback, not the silent one
  EXPECT_EQ(silent, 0);
}

TEST_F(ConnectPopup, HostFormClosedWhileOpenCountsAsCancel) {
  UseSerial("/nonexistent/lumi-tty");
  PlainForm other("other");
  fm_.Show(&other);
  ShowConnectPopup(Recorder());
  Advance(1);
  EXPECT_EQ(popup_->Overlay()->parent(), &other);
  other.Close();
  EXPECT_EQ(results_, std::vector<int>{2});
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kHidden);
  EXPECT_NE(popup_->Overlay()->parent(), &other);
}

TEST_F(ConnectPopup, ConnectWithoutAListedDeviceConnectsToNothing) {
  // The connect timer fires after the stored type has changed to the network, with no row of
  // the (empty) list picked: nothing is indexed, the attempt just fails.
  StartSerialSim();
  UseSerial(sim_->ptyPath());
  ShowConnectPopup(Recorder());
  CConnectorUtil::Instance().SetCommType(0);
  Advance(1);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(popup_->StateLabel()->text(), "Cannot Connect");
  EXPECT_TRUE(results_.empty());
}

TEST_F(ConnectPopup, ComingBackToTheApplicationReadsTheDeviceLineAgainWhileShown) {
  StartSim().setDeviceName("FIELD-RIG");
  Connect();
  ShowConnectPopup(Recorder());
  QLabel* name = popup_->Label("lbDeviceName");
  ASSERT_FALSE(name->isHidden());
  EXPECT_EQ(name->text(), "Device: FIELD-RIG");
  // The connection ends behind the popup while the user is in another program.
  CLVMConnector::Instance()->Disconnect();
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(name->isHidden());  // only coming back counts
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(name->isHidden());

  // Closed, the popup no longer follows the application's state.
  QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  Connect();
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(name->isHidden());
}

// A minimise hides every form of the window for a while: the popup waiting on "Cannot Connect"
// for a Stop stays with its state and its caller, and the Stop goes on once it connects.
TEST_F(ConnectPopup, MinimiseKeepsThePopupItsStateAndTheWaitingAction) {
  UseSerial("/nonexistent/lumi-tty");
  std::vector<std::pair<bool, bool>> stop;
  ConfirmIfTaskInProgress("Proceed to stop?", "Stop", [&](bool p, bool c) { stop.push_back({p, c}); });
  Advance(1);
  ASSERT_EQ(popup_->StateLabel()->text(), "Cannot Connect");
  window_->setWindowState(Qt::WindowMinimized);
  ProcessQueued();
  ASSERT_TRUE(window_->isMinimized());
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kShown);
  window_->setWindowState(Qt::WindowNoState);
  ProcessQueued();
  EXPECT_TRUE(OverlayOnHost());
  EXPECT_EQ(popup_->StateLabel()->text(), "Cannot Connect");
  EXPECT_TRUE(stop.empty());

  StartSerialSim();
  UseSerial(sim_->ptyPath());
  QTest::mouseClick(popup_->ActionButton(), Qt::LeftButton);
  Advance(1);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_FALSE(OverlayOnHost());
  EXPECT_EQ(stop, (std::vector<std::pair<bool, bool>>{{true, true}}));
}

TEST_F(ConnectPopup, BackFromAMinimiseReadsTheDeviceLineAgain) {
  StartSim();
  Connect();
  ShowConnectPopup(Recorder());
  QLabel* name = popup_->Label("lbDeviceName");
  ASSERT_FALSE(name->isHidden());
  window_->setWindowState(Qt::WindowMinimized);
  ProcessQueued();
  CLVMConnector::Instance()->Disconnect();  // the link ends meanwhile
  window_->setWindowState(Qt::WindowNoState);
  ProcessQueued();
  EXPECT_TRUE(OverlayOnHost());
  EXPECT_TRUE(name->isHidden());
  EXPECT_TRUE(results_.empty());
}

// While the popup is shown the keyboard works it alone: Space on the button that opened it, or
// wherever the focus was, opens nothing again; Tab stays among its controls; closing gives the
// focus back.
TEST_F(ConnectPopup, KeysReachOnlyThePopupWhileItIsShown) {
  UseSerial("/nonexistent/lumi-tty");
  QPushButton below("Below", &host_);
  below.show();
  int opened = 0;
  QObject::connect(&below, &QPushButton::clicked, [&] {
    ++opened;
    ShowConnectPopup(Recorder());
  });
  below.setFocus();
  QTest::keyClick(&below, Qt::Key_Space);
  ASSERT_EQ(opened, 1);
  Advance(1);
  ASSERT_EQ(popup_->StateLabel()->text(), "Cannot Connect");
  const auto focusInPopup = [this] {
    QWidget* focus = window_->focusWidget();
    return focus != nullptr && popup_->Overlay()->isAncestorOf(focus);
  };
  EXPECT_TRUE(focusInPopup());
  QTest::keyClick(window_->focusWidget(), Qt::Key_Space);
  QTest::keyClick(&below, Qt::Key_Space);
  QTest::keyClick(&host_, Qt::Key_Return);
  EXPECT_EQ(opened, 1);
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(window_->focusWidget(), i % 2 == 0 ? Qt::Key_Tab : Qt::Key_Backtab);
    QTest::keyClick(window_->focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(focusInPopup()) << i;
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(popup_->State(), Tf_ConnectPopup::kShown);
  QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(results_, std::vector<int>{2});
  EXPECT_EQ(window_->focusWidget(), &below);
  QTest::keyClick(&below, Qt::Key_Space);
  EXPECT_EQ(opened, 2);
  Advance(1);
  QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(results_, (std::vector<int>{2, 2}));
}

// The connect holds the window's thread from the link's opening to the handshake's end: the
// footer's "Connecting..." is painted, under the busy cursor, before the port opens.
TEST_F(ConnectPopup, ConnectingIsPaintedUnderTheBusyCursorBeforeTheLinkOpens) {
  StartSerialSim();
  UseSerial(sim_->ptyPath());
  Tfr_StatusFooter footer(&host_);
  footer.show();
  ProcessQueued();
  struct Paint {
    QString text;
    bool busy;
    int64_t slept;
  };
  std::vector<Paint> paints;
  class Watch : public QObject {
   public:
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) onPaint();
      return false;
    }
  } watch;
  watch.onPaint = [&] {
    paints.push_back({footer.ConnectionButton()->text(), BusyCursorShown(), (*time_).SleptMs()});
  };
  footer.ConnectionButton()->installEventFilter(&watch);
  const int64_t sleptBefore = (*time_).SleptMs();
  TryAutoConnect(Recorder());  // the silent attempt: the footer is all there is to see
  Advance(1);
  footer.ConnectionButton()->removeEventFilter(&watch);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  const auto connecting = std::find_if(paints.begin(), paints.end(),
                                       [](const Paint& p) { return p.text == "Connecting..."; });
  ASSERT_NE(connecting, paints.end());
  EXPECT_TRUE(connecting->busy);
  EXPECT_EQ(connecting->slept, sleptBefore);  // before the port's opening pause
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_EQ(results_, std::vector<int>{0});
}

// The search holds the window's thread for its whole time, and the screen shows what was painted
// before it began: that is the whole popup in its searching state, the veil over the form and the
// card with its emptied list, whichever lines the last search had left on it. Nothing of the form
// below shows on the card, nor anywhere undimmed.
TEST_F(ConnectPopup, SearchingStateIsOnScreenWhileTheSearchHoldsTheWindow) {
  // The form below is full of buttons of a colour that nothing of the popup has.
  auto* grid = new QGridLayout(&host_);
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 2; ++col) {
      auto* b = new QPushButton("Manual Control");
      b->setStyleSheet("background: #ff00ff; border: none; color: #ff00ff;");
      b->setMinimumHeight(40);
      grid->addWidget(b, row, col);
    }
  }
  ProcessQueued();
  // The search starts by asking for the addresses to listen on: the screen is read right then,
  // from the window's backing store, as the last paint left it. No address: nobody answers.
  QImage onScreen;
  struct SeamGuard {
    ~SeamGuard() { HV::discovery_testing::SetLocalAddressSource(nullptr); }
  } guard;
  HV::discovery_testing::SetLocalAddressSource([&] {
    onScreen = QGuiApplication::primaryScreen()->grabWindow(window_->winId()).toImage();
    return std::vector<uint32_t>{};
  });
  const struct {
    const char* name;
    std::function<void()> search;
  } cases[] = {
      {"opening", [&] { ShowConnectPopup(Recorder()); }},
      {"searching again after nothing was found",
       [&] { QTest::mouseClick(popup_->ActionButton(), Qt::LeftButton); }},
      {"opening again",
       [&] {
         QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
         ShowConnectPopup(Recorder());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onScreen = QImage();
    c.search();
    ASSERT_FALSE(onScreen.isNull());
    ASSERT_EQ(popup_->StateLabel()->text(), "Devices in network");
    ProcessQueued();
    // The card within its rounded corners, where the veil shows.
    const QRect card =
        QRect(popup_->Card()->mapTo(window_.get(), QPoint(0, 0)), popup_->Card()->size()).adjusted(8, 8, -8, -8);
    const qreal dpr = onScreen.devicePixelRatio();
    int onCard = 0, undimmed = 0;
    for (int y = 0; y < onScreen.height(); ++y) {
      for (int x = 0; x < onScreen.width(); ++x) {
        const QColor p = onScreen.pixelColor(x, y);
        const bool below = p.red() > 2 * p.green() + 40 && p.blue() > 2 * p.green() + 40;
        if (below && card.contains(QPoint(static_cast<int>(x / dpr), static_cast<int>(y / dpr)))) ++onCard;
        if (p.red() > 200 && p.blue() > 200 && p.green() < 60) ++undimmed;
      }
    }
    EXPECT_EQ(onCard, 0);
    EXPECT_EQ(undimmed, 0);
  }
}

// The brand's device name in the help lines after a failed connect is never broken across lines,
// in the shipped wordings: at the label's own width, nor at any width that would end a line
// inside the name ("Lumivor Rodu/" and "2z" apart, say).
TEST_F(ConnectPopup, HelpLinesKeepTheDeviceNameOnOneLine) {
  std::ifstream file(std::string(LUMI_SOURCE_DIR) + "/app/lang/lang.lng", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const std::vector<CLangManager::Language> languages = CLangManager::ParseLanguageFile(bytes.str());
  struct LanguageGuard {
    ~LanguageGuard() { plat::Translator::Instance().SetLanguage("en", nullptr); }
  } guard;
  const QString name = HV::CAppCore::Instance()->GetDeviceName();
  ASSERT_TRUE(name.contains('/') && name.contains(' ')) << "a name with the breaks in question";
  UseSerial("/nonexistent/lumi-tty");
  for (const char* code : {"en", "de", "zh"}) {
    SCOPED_TRACE(code);
    std::shared_ptr<const plat::Translator::Table> table;
    for (const CLangManager::Language& l : languages)
      if (l.code == code) table = l.table;
    ASSERT_TRUE(table != nullptr || std::string(code) == "en");
    plat::Translator::Instance().SetLanguage(code, table);
    ProcessQueued();
    ShowConnectPopup(Recorder());
    Advance(1);
    ASSERT_EQ(popup_->StateLabel()->text(), Tf_ConnectPopup::tr("Cannot Connect"));
    for (const char* line : {"lbShortHelp1", "lbShortHelp2"}) {
      SCOPED_TRACE(line);
      QLabel* label = popup_->Label(line);
      ASSERT_TRUE(label->isVisible());
      const QString text = label->text();
      const auto [first, last] = NameSpan(text, name);
      ASSERT_GE(first, 0) << text.toStdString();
      const QFontMetricsF metrics(label->font());
      std::vector<qreal> widths{static_cast<qreal>(label->contentsRect().width())};
      for (int i = first + 1; i <= last; ++i) widths.push_back(metrics.horizontalAdvance(text.left(i)) + 0.5);
      for (const qreal width : widths) {
        // The lines as a word-wrapped label lays them out.
        QTextLayout layout(text, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) l.setLineWidth(width);
        layout.endLayout();
        EXPECT_EQ(layout.lineForTextPosition(first).lineNumber(), layout.lineForTextPosition(last).lineNumber())
            << "width " << width << ": " << text.toStdString();
      }
    }
    QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  }
}

// A form that counts the keys its own handler sees.
class KeyForm : public PlainForm {
 public:
  KeyForm() : PlainForm("keys") {}
  std::vector<int> keys;

 protected:
  void FormKeyUp(int key) override { keys.push_back(key); }
};

TEST_F(ConnectPopup, HostKeysWaitWhileShownAndComeBackAfter) {
  UseSerial("/nonexistent/lumi-tty");
  KeyForm form;
  fm_.Show(&form);
  ShowConnectPopup(Recorder());
  Advance(1);
  QTest::keyRelease(&form, Qt::Key_A);
  QTest::keyRelease(&form, Qt::Key_Back);  // consumed by the popup
  EXPECT_TRUE(form.keys.empty());
  EXPECT_EQ(results_, std::vector<int>{2});
  QTest::keyRelease(&form, Qt::Key_Back);
  EXPECT_EQ(form.keys, std::vector<int>{plat::qt::kKeyBack});
  form.Close();
}

// The network search binds nothing, but the trackers it finds do: these hold the port's lock.
class ConnectPopupSearch : public ConnectPopup {
 protected:
  void SetUp() override {
    if (!sim_test::OnlyLoopbackIsUp()) GTEST_SKIP() << "broadcasts only inside scripts/netns.sh";
    ConnectPopup::SetUp();
  }
  void StartTwoTrackers() {
    tracker_sim::Config c = SimConfig();
    c.bindAddress = "0.0.0.0";
    c.udpPort = 11880;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    tracker_sim::Config second = SimConfig();
    second.bindAddress = "127.0.0.2";
    second.name = "SECOND";
    sim_->addSecondDevice(second);
    ASSERT_NO_THROW(sim_->start()) << "is the tracker port taken?";
  }
  // The search listens for answers for its own time: it runs on the real clocks.
  void SearchInRealTime(const std::function<void()>& search) {
    plat::SetTimeSource(nullptr);
    search();
    plat::SetTimeSource(&*time_);
  }
};

TEST_F(ConnectPopupSearch, TwoTrackersAreListedAndThePickedOneConnects) {
  StartTwoTrackers();
  if (HasFatalFailure()) return;
  SearchInRealTime([this] { ShowConnectPopup(Recorder()); });
  EXPECT_EQ(popup_->StateLabel()->text(), "Devices in network");
  ASSERT_EQ(popup_->DeviceList()->count(), 2);
  EXPECT_EQ(popup_->ActionButton()->text(), "Find Devices");
  EXPECT_TRUE(popup_->Label("lbNotFound")->isHidden());
  Advance(1);
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);  // several: the user picks
  int second = -1;
  for (int i = 0; i < 2; ++i)
    if (popup_->FoundDevices()[static_cast<size_t>(i)].ip == "127.0.0.2") second = i;
  ASSERT_GE(second, 0);
  EXPECT_EQ(popup_->DeviceList()->item(second)->text(), "SECOND\n127.0.0.2");
  QListWidgetItem* item = popup_->DeviceList()->item(second);
  QTest::mouseClick(popup_->DeviceList()->viewport(), Qt::LeftButton, {},
                    popup_->DeviceList()->visualItemRect(item).center());
  EXPECT_EQ(popup_->StateLabel()->text(), "Connecting...");
  Advance(1);
  ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(CLVMConnector::Instance()->GetDeviceName(), "SECOND");
  EXPECT_EQ(results_, std::vector<int>{0});
}

// One tracker on the network: it is picked and connected without a click, from the popup and from
// the silent attempt (the first start over Wi-Fi) alike.
TEST_F(ConnectPopupSearch, TheOneTrackerFoundConnectsWithoutAClick) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "shown");
    tracker_sim::Config c = SimConfig();
    c.bindAddress = "0.0.0.0";
    c.udpPort = 11880;
    c.name = "ONLY-ONE";
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    ASSERT_NO_THROW(sim_->start()) << "is the tracker port taken?";
    results_.clear();
    SearchInRealTime([this, silent] {
      if (silent)
        TryAutoConnect(Recorder());
      else
        ShowConnectPopup(Recorder());
    });
    ASSERT_EQ(popup_->DeviceList()->count(), 1);
    EXPECT_EQ(popup_->DeviceList()->currentRow(), 0);
    EXPECT_EQ(popup_->StateLabel()->text(), "Connecting...");
    EXPECT_TRUE(results_.empty());
    // The connect timer was armed on the real clock during the search: counted on the test's.
    ASSERT_TRUE(popup_->ConnectTimer().Enabled());
    popup_->ConnectTimer().SetEnabled(true);
    Advance(1);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
    EXPECT_EQ(CLVMConnector::Instance()->GetDeviceName(), "ONLY-ONE");
    EXPECT_EQ(results_, std::vector<int>{0});
    EXPECT_FALSE(OverlayOnHost());
    CLVMConnector::Instance()->Disconnect();
    sim_->stop();
    sim_.reset();
  }
}

TEST_F(ConnectPopupSearch, NothingFoundShowsNoDeviceFoundAndHelp) {
  // A stored type the popup does not know is the network, everywhere.
  CConnectorUtil::Instance().SetCommType(7);
  SearchInRealTime([this] { ShowConnectPopup(Recorder()); });
  EXPECT_EQ(popup_->StateLabel()->text(), "Devices in network");
  EXPECT_EQ(popup_->DeviceList()->count(), 0);
  EXPECT_FALSE(popup_->Label("lbNotFound")->isHidden());
  EXPECT_FALSE(popup_->HelpLink()->isHidden());
  EXPECT_EQ(popup_->ActionButton()->text(), "Find Devices");
  EXPECT_TRUE(popup_->ActionButton()->isEnabled());
  Advance(1);
  EXPECT_TRUE(results_.empty());
  QTest::mouseClick(popup_->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(results_, std::vector<int>{2});
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST(ConnectHelp, PageExplainsTheSerialPortsGroup) {
  QFile page(":/help/connect-help.html");
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(page.readAll());
  EXPECT_TRUE(text.contains("dialout"));
  EXPECT_TRUE(text.contains("Find Devices"));
}

}  // namespace
}  // namespace app_test
