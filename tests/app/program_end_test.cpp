// The program's end on SIGTERM, SIGINT and the end of the desktop session: as the main menu's
// exit, from the event loop. In this process: a form over the main menu closes as its Back does,
// the main menu's close disconnects the device with the Wi-Fi-off choice and saves the window's
// place. And the console program itself, connected to the simulated tracker over its
// pseudo-terminal, ends the same way on each signal with exit code 0.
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

class ConsoleEnd : public SettingsTest {};

TEST_F(ConsoleEnd, SigtermAndSigintEndTheProgramAsItsExitDoes) {
  namespace fs = std::filesystem;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    tracker_sim::Config c;
    c.pty = true;
    tracker_sim::Simulator sim(c);
    sim.start();
    // The program keeps its settings beside itself: a copy in the scratch folder.
    const fs::path exe = dir_ / "lumivor-console";
    fs::copy_file(LUMI_CONSOLE_PATH, exe, fs::copy_options::overwrite_existing);
    fs::remove(dir_ / "Settings.txt");
    WriteFile(R"({"cxn.commtype":1,"cxn.serialname":")" + sim.ptyPath() + R"(","cxn.dxn_wifi_off":1})");

    // This process's environment (the sanitizers' options too), offscreen.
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
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // Started, with its handlers, and connected through its silent first connect.
    const bool connected = WaitFor([&] { return sim.counters().connectMarks >= 1; });
    EXPECT_TRUE(connected) << "the console connected to the simulator";
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the console ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(sim.counters().wifiOffCommands, 1) << "the Wi-Fi-off choice went to the tracker";
    EXPECT_NE(ReadFile().find("ui.winrect.w"), std::string::npos) << ReadFile();
    sim.stop();
  }
}

#endif

}  // namespace
}  // namespace app_test
