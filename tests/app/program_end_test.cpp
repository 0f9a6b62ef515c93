// The program's end on SIGTERM, SIGINT and the end of the desktop session: as the main menu's
// exit, from the event loop. In this process: a form over the main menu closes as its Back does,
// the main menu's close disconnects the device with the Wi-Fi-off choice and saves the window's
// place, and from the start of any end the signals take their default action. And the console
// program itself, connected to the simulated tracker over its pseudo-terminal, ends the same way
// on each signal with exit code 0, and at once by a second signal while its end waits on a
// tracker that does not answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app_hooks.h"
#include "app/forms/main_form.h"
#include "app/program.h"
#include "platform/qt/end_signals.h"
#include "platform/qt/exception_report.h"
#include "services/kvstore.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"

extern char** environ;

namespace app_test {
namespace {

// ---- In this process -------------------------------------------------------------------------

class ProgramEnd : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = Hooks();
    Hooks().tryAutoConnect = [](std::function<void(int)> done) { done(2); };
    tracker_sim::Config c;
    c.manualClock = true;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
    main_ = std::make_unique<Tf_Main>();
    StartWith(main_.get());
    ConnectOverUdp(*sim_, 200);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
    savedWifiOff_ = CLVMConnector::Instance()->wifiOffOnDisconnect;
    CLVMConnector::Instance()->wifiOffOnDisconnect = true;  // the user's Wi-Fi-off choice
    fm_.Show(&over_);
    ProcessQueued();
  }
  void TearDown() override {
    App()->onQuitRequest = nullptr;
    CLVMConnector::Instance()->Disconnect();
    CLVMConnector::Instance()->wifiOffOnDisconnect = savedWifiOff_;
    main_.reset();
    Hooks() = saved_;
    sim_->stop();
    WindowTest::TearDown();
  }
  static plat::qt::Application* App() { return static_cast<plat::qt::Application*>(QCoreApplication::instance()); }

  // What the main menu's exit leaves: every form closed as its Back does, the device told to
  // switch its Wi-Fi off and disconnected, the window's place saved, the event loop ended.
  void ExpectEndedAsTheExit() {
    EXPECT_EQ(over_.ownCloses, 1) << "the form over the main menu closed as its Back does";
    EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
    EXPECT_EQ(sim_->counters().wifiOffCommands, 1);
    EXPECT_TRUE(window_->Ending());
    EXPECT_NE(ReadFile().find("ui.winrect.w"), std::string::npos) << ReadFile();
  }

  PlainForm over_{"over"};
  std::unique_ptr<Tf_Main> main_;
  std::unique_ptr<tracker_sim::Simulator> sim_;
  AppHooks saved_;
  bool savedWifiOff_ = false;
};

TEST_F(ProgramEnd, SignalsAreTakenToTheEventLoop) {
  for (const int signal : {SIGTERM, SIGINT}) {
    std::vector<int> seen;
    plat::qt::EndSignals ends([&seen](int s) { seen.push_back(s); });
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(seen.empty()) << "nothing runs inside the signal handler";
    ProcessQueued();
    EXPECT_EQ(seen, std::vector<int>{signal});
  }
  EXPECT_EQ(over_.ownCloses, 0) << "a test's own handler only";
}

TEST_F(ProgramEnd, SigtermEndsAsTheMainMenusExit) {
  plat::qt::EndSignals ends([](int) { EndAsMainMenuExit(); });
  ASSERT_EQ(::raise(SIGTERM), 0);
  ProcessQueued();
  ExpectEndedAsTheExit();
}

TEST_F(ProgramEnd, SessionManagersQuitEndsAsTheMainMenusExit) {
  App()->onQuitRequest = EndAsMainMenuExit;
  QEvent quit(QEvent::Quit);  // what Qt's session manager sends at the end of the session
  QCoreApplication::sendEvent(App(), &quit);
  ProcessQueued();
  ExpectEndedAsTheExit();
  EXPECT_FALSE(EndAsMainMenuExit()) << "once";
  EXPECT_EQ(sim_->counters().wifiOffCommands, 1);
}

// An end that does not begin with a signal (the window's close on the main menu, the session
// manager's quit) may wait as long on the device: from its start the signals take their default
// action. Closing a form above the main menu is no end.
enum class EndBy { WindowClose, SessionQuit };

class ProgramEndStart : public ProgramEnd, public ::testing::WithParamInterface<EndBy> {
 protected:
  // For each of the end signals: whether this program's handler takes it.
  static std::vector<bool> OursNow() {
    std::vector<bool> ours;
    for (const int signal : plat::qt::EndSignals::kSignals) {
      struct sigaction now = {};
      ::sigaction(signal, nullptr, &now);
      ours.push_back(now.sa_handler != SIG_DFL);
    }
    return ours;
  }
};

TEST_P(ProgramEndStart, SignalsTakeTheirDefaultActionOnceTheEndStarts) {
  const std::vector<bool> ours(std::size(plat::qt::EndSignals::kSignals), true);
  const std::vector<bool> defaults(ours.size(), false);
  plat::qt::EndSignals ends([](int) { EndAsMainMenuExit(); });
  std::vector<bool> whileDisconnecting;
  const int listener =
      CLVMConnector::Instance()->ConnectionChanging.AddListener([&](bool) { whileDisconnecting = OursNow(); });
  if (GetParam() == EndBy::WindowClose) {
    window_->close();  // closes the form above the main menu only
    ProcessQueued();
    ASSERT_EQ(over_.ownCloses, 1);
    EXPECT_EQ(OursNow(), ours) << "closing a form above the main menu is no end";
    window_->close();
  } else {
    App()->onQuitRequest = EndAsMainMenuExit;
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(App(), &quit);
  }
  ProcessQueued();
  CLVMConnector::Instance()->ConnectionChanging.RemoveListener(listener);
  EXPECT_EQ(whileDisconnecting, defaults) << "the device was disconnected with the default actions in place";
  ExpectEndedAsTheExit();
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEndStart, ::testing::Values(EndBy::WindowClose, EndBy::SessionQuit),
                         [](const ::testing::TestParamInfo<EndBy>& info) {
                           return std::string(info.param == EndBy::WindowClose ? "WindowClose" : "SessionQuit");
                         });

// ---- The console program ---------------------------------------------------------------------

#ifdef LUMI_CONSOLE_PATH

// Polls cond every 10 ms for at most 20 s of real time (a program that starts and stops).
bool WaitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QThread::msleep(10);
  }
  return true;
}

class ConsoleEnd : public SettingsTest {
 protected:
  // Starts a copy of the console in the scratch folder (it keeps its settings beside itself)
  // with these settings, offscreen, in this process's environment (the sanitizers' options too).
  pid_t Spawn(const std::string& settings) {
    namespace fs = std::filesystem;
    const fs::path exe = dir_ / "lumivor-console";
    fs::copy_file(LUMI_CONSOLE_PATH, exe, fs::copy_options::overwrite_existing);
    fs::remove(dir_ / "Settings.txt");
    WriteFile(settings);
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir_.string()};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0 && std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
  }
  // Waits for the console's end; one that does not end is killed. True when it ended by itself.
  static bool Ended(pid_t pid, int& status) {
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    return ended;
  }
};

TEST_F(ConsoleEnd, SigtermAndSigintEndTheProgramAsItsExitDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    tracker_sim::Config c;
    c.pty = true;
    tracker_sim::Simulator sim(c);
    sim.start();
    const pid_t pid =
        Spawn(R"({"cxn.commtype":1,"cxn.serialname":")" + sim.ptyPath() + R"(","cxn.dxn_wifi_off":1})");
    ASSERT_GT(pid, 0);

    // Started, with its handlers, and connected through its silent first connect.
    const bool connected = WaitFor([&] { return sim.counters().connectMarks >= 1; });
    EXPECT_TRUE(connected) << "the console connected to the simulator";
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_TRUE(Ended(pid, status)) << "the console ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(sim.counters().wifiOffCommands, 1) << "the Wi-Fi-off choice went to the tracker";
    EXPECT_NE(ReadFile().find("ui.winrect.w"), std::string::npos) << ReadFile();
    sim.stop();
  }
}

// The tracker takes the Wi-Fi-off command of the end but never answers it, and the console reads
// with an hour's time-out: the end waits. A second request then ends the program at once, by
// that signal, as shells and service managers expect.
TEST_F(ConsoleEnd, SecondSignalWhileTheEndWaitsEndsTheProgramAtOnce) {
  const struct {
    int first, second;
    const char* what;
  } cases[] = {
      {SIGTERM, SIGINT, "SIGTERM, then SIGINT"},
      {SIGINT, SIGHUP, "SIGINT, then SIGHUP"},
      {SIGHUP, SIGTERM, "SIGHUP, then SIGTERM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tracker_sim::Config config;
    config.pty = true;
    tracker_sim::Simulator sim(config);
    tracker_sim::FaultRule unanswered;
    unanswered.match.letter = 'W';
    unanswered.action = tracker_sim::FaultAction::DropReply;
    unanswered.count = 0;
    sim.addRule(unanswered);
    sim.start();
    const pid_t pid = Spawn(R"({"cxn.commtype":1,"cxn.serialname":")" + sim.ptyPath() +
                            R"(","cxn.dxn_wifi_off":1,"cxn.timeoutms":3600000})");
    ASSERT_GT(pid, 0);

    const bool connected = WaitFor([&] { return sim.counters().connectMarks >= 1; });
    EXPECT_TRUE(connected) << "the console connected to the simulator";
    ASSERT_EQ(::kill(pid, c.first), 0);
    // The tracker has the Wi-Fi-off command: the end has begun and waits for the answer.
    const bool ending = WaitFor([&] { return sim.counters().wifiOffCommands >= 1; });
    EXPECT_TRUE(ending) << "the console began to end";
    ASSERT_EQ(::kill(pid, c.second), 0);
    int status = 0;
    EXPECT_TRUE(Ended(pid, status)) << "the console ended on the second signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.second) << "status " << status;
    sim.stop();
  }
}

#endif

}  // namespace
}  // namespace app_test
