// bench-links: lumi_app tracker_sim
// Connecting from the connect popup on the loopback simulator: from picking the one listed
// device (a network search ran once beforehand) to the connected state, and from Connect on the
// serial port over a pseudo-terminal to the connected state, each beside the same number of bare
// conversations (register selects) on that link in the same run; prints the ratios (aim: at most
// 1.3). The serial layer pauses 1000 ms before it opens a closed port, so the serial baseline
// opens the port afresh as well before its conversations; the time beyond that pause is printed
// beside it. Then the longest time the window's event loop is held (the device work runs on the
// window's thread) by a connect and by a task start, on a clean link and with 20 % of the frames
// lost each way, beside the same number of bare conversations on a link alike; the window shows a
// form with its status footer meanwhile.
// The simulator binds the tracker's port on 0.0.0.0: run inside the namespace (scripts/bench.sh).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/connect_popup.h"
#include "app/forms/status_footer.h"
#include "app/lvm_manager.h"
#include "bench/median_reporter.h"
#include "bench/sim_rig.h"
#include "core/mount_halvorn_az.h"
#include "core/stream_serial.h"
#include "platform/qt/form_base.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/window.h"
#include "platform/std/app_folder.h"
#include "services/connector_util.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"

namespace {

struct Rig {
  Rig() {
    std::string folder = (std::filesystem::temp_directory_path() / "lumi-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return;
    plat::SetExecutableDirOverride(folder);
    config.manualClock = true;
    config.bindAddress = "0.0.0.0";
    config.udpPort = 11880;
    config.pty = true;
    if (!FreshSimulator()) return;
    // The window as the user has it: a form with its status footer, shown (offscreen).
    window = std::make_unique<plat::qt::Window>();
    auto* form = new plat::qt::FormBase;
    auto* layout = new QVBoxLayout(form);
    layout->addStretch();
    layout->addWidget(new Tfr_StatusFooter(form));
    window->SetMainForm(form);
    window->show();
    popup = std::make_unique<Tf_ConnectPopup>();
    Tf_ConnectPopup::SetInstanceForTesting(popup.get());
    CConnectorUtil::Instance().SetSerialName(sim->ptyPath());
    if (!ConnectSerial()) return;
    serialConversations = CLVMConnector::Instance()->GetDevice()->GetMount()->GetStats().conversations;
    CLVMConnector::Instance()->Disconnect();
    if (!Search()) return;
    udpConversations = CLVMConnector::Instance()->GetDevice()->GetMount()->GetStats().conversations;
    CLVMConnector::Instance()->Disconnect();
    ok = true;
  }
  // A simulator of its own from here on, bound as before: its random faults start afresh.
  bool FreshSimulator() {
    if (sim) sim->stop();
    sim.reset();
    sim = std::make_unique<tracker_sim::Simulator>(config);
    try {
      sim->start();
    } catch (...) {
      return false;
    }
    return true;
  }
  // A silent network search: the one device found is picked and connected. A silent attempt
  // empties the list, so every serial connect is followed by a search before the next pick.
  bool Search() {
    CConnectorUtil::Instance().SetCommType(0);
    TryAutoConnect(nullptr);
    popup->ConnectTimer().OnTimer();
    return CLVMConnector::Instance()->GetDevice() != nullptr && popup->DeviceList()->count() == 1;
  }
  // The stored type is the network already (Search): storing it would time a settings write.
  bool PickListed() {
    QListWidget* list = popup->DeviceList();
    list->setCurrentRow(0);
    emit list->itemClicked(list->item(0));
    popup->ConnectTimer().OnTimer();
    return CLVMConnector::Instance()->GetDevice() != nullptr;
  }
  bool ConnectSerial() {
    if (CConnectorUtil::Instance().GetCommType() != 1) CConnectorUtil::Instance().SetCommType(1);
    TryAutoConnect(nullptr);
    popup->ConnectTimer().OnTimer();
    return CLVMConnector::Instance()->GetDevice() != nullptr;
  }
  tracker_sim::Config config;
  std::unique_ptr<tracker_sim::Simulator> sim;
  std::unique_ptr<plat::qt::Window> window;
  std::unique_ptr<Tf_ConnectPopup> popup;
  int udpConversations = 0, serialConversations = 0;
  bool ok = false;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

// A device object of its own on the link, for the bare conversations.
std::unique_ptr<CLVMDevice> BareDevice(bool serial) {
  auto d = std::make_unique<CLVMDevice>();
  if (serial) {
    HV::SerialStreamCommParam p;
    p.portName = TheRig().sim->ptyPath();
    p.baudRate = 115200;
    p.timeoutMs = 200;
    d->GetMount()->Open(p);
  } else {
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = 11880;
    p.timeoutMs = 200;
    d->GetMount()->Open(p);
  }
  return d;
}

void Bare(benchmark::State& state, bool serial, int conversations) {
  std::unique_ptr<CLVMDevice> d = BareDevice(serial);
  bench::BareSelects(state, d->GetMount(), conversations);
}

void BM_PickListedDevice(benchmark::State& state) {
  if (!TheRig().Search()) {
    state.SkipWithError("search failed");
    return;
  }
  CLVMConnector::Instance()->Disconnect();
  for (auto _ : state) {
    if (!TheRig().PickListed()) {
      state.SkipWithError("connect failed");
      break;
    }
    state.PauseTiming();
    CLVMConnector::Instance()->Disconnect();
    state.ResumeTiming();
  }
}

// The connector's own connect to the same address, without the popup around it.
void BM_ConnectorConnectUdp(benchmark::State& state) {
  HV::UDPStreamCommParam p;
  p.host = "127.0.0.1";
  p.port = 11880;
  p.timeoutMs = 200;
  for (auto _ : state) {
    CLVMConnector::Instance()->Connect(&p, {});
    if (CLVMConnector::Instance()->GetDevice() == nullptr) {
      state.SkipWithError("connect failed");
      break;
    }
    state.PauseTiming();
    CLVMConnector::Instance()->Disconnect();
    state.ResumeTiming();
  }
}

void BM_BareUdpConversations(benchmark::State& state) { Bare(state, false, TheRig().udpConversations); }

void BM_ConnectSerial(benchmark::State& state) {
  for (auto _ : state) {
    if (!TheRig().ConnectSerial()) {
      state.SkipWithError("connect failed");
      break;
    }
    state.PauseTiming();
    CLVMConnector::Instance()->Disconnect();
    state.ResumeTiming();
  }
}

void BM_BareSerialConversations(benchmark::State& state) { Bare(state, true, TheRig().serialConversations); }

// The serial connect opens a closed port, and the serial layer pauses before every such opening:
// the bare baseline opens its own port afresh too, then holds the same conversations.
void BM_BareSerialOpenAndConversations(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<CLVMDevice> d = BareDevice(true);
    if (!bench::Selects(d->GetMount(), TheRig().serialConversations)) {
      state.SkipWithError("no reply");
      return;
    }
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_PickListedDevice)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConnectorConnectUdp)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareUdpConversations)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConnectSerial)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSerialConversations)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSerialOpenAndConversations)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void PrintRatio(const bench::MedianReporter& reporter, const char* what, const char* measured, const char* bare,
                int conversations, bool aim = true) {
  const double mUs = reporter.Median(measured, 1e3);
  const double bUs = reporter.Median(bare, 1e3);
  if (mUs < 0 || bUs <= 0) return;
  std::printf("%s: %d conversations, median %.1f us; bare median %.1f us; ratio %.2f%s\n", what, conversations, mUs,
              bUs, mUs / bUs, aim ? " (aim <= 1.3)" : "");
}
// Both sides less a fixed wait they share.
void PrintRatioBeyond(const bench::MedianReporter& reporter, const char* what, const char* measured,
                      const char* bare, double sharedMs) {
  const double mMedianUs = reporter.Median(measured, 1e3);
  const double bMedianUs = reporter.Median(bare, 1e3);
  if (mMedianUs < 0 || bMedianUs < 0) return;
  const double mUs = mMedianUs - sharedMs * 1000.0;
  const double bUs = bMedianUs - sharedMs * 1000.0;
  std::printf("%s beyond the %.0f ms both wait: %.1f us; bare %.1f us; ratio %.2f\n", what, sharedMs, mUs, bUs,
              bUs > 0 ? mUs / bUs : 0.0);
}

// The longest time the window's event loop is held while it runs an operation: a zero-interval
// timer turns whenever the loop is free and notes the longest gap between two turns. The loop
// runs from the operation's start until done() holds, then a little longer for what the
// operation left queued (paints, say).
double LongestLoopGapMs(const std::function<void()>& operation, const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSettle = std::chrono::milliseconds(20);
  constexpr auto kLimit = std::chrono::seconds(60);
  QEventLoop loop;
  QTimer beat;
  beat.setInterval(0);
  bool started = false;
  Clock::time_point last = Clock::now(), settleEnd{};
  const Clock::time_point limit = last + kLimit;
  double longest = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (!started) return;
    if (settleEnd == Clock::time_point{} && done()) settleEnd = now + kSettle;
    if ((settleEnd != Clock::time_point{} && now >= settleEnd) || now >= limit) loop.quit();
  });
  QTimer::singleShot(0, [&] {
    started = true;
    operation();
  });
  beat.start();
  last = Clock::now();
  loop.exec();
  return longest;
}

struct Held {
  std::vector<double> ms;
  int succeeded = 0;
  double Longest() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
  double Median() const {
    if (ms.empty()) return 0.0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

constexpr int kHeldRounds = 10;
constexpr tracker_sim::RandomFaults kLossEachWay{0.2, 0.2, 0, 0, 0};

// Bare conversations (register selects) on a device object of its own over the connector's UDP
// link (its read time-out and its 2 retries), under the given faults; a lost select is not
// repeated beyond the link's own retries.
Held BareHeld(int conversations, const tracker_sim::RandomFaults& faults) {
  Held held;
  TheRig().FreshSimulator();
  TheRig().sim->setRandomFaults(faults);
  std::unique_ptr<CLVMDevice> d = BareDevice(false);
  d->GetMount()->retries = 2;
  static const HV::MotorCommand select{0, 'C', {'4', '0', '0', '0'}};
  for (int round = 0; round < kHeldRounds; ++round) {
    int replied = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < conversations; ++i) replied += d->GetMount()->Conv(select, nullptr) == 0 ? 1 : 0;
    held.ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    if (replied == conversations) ++held.succeeded;
  }
  TheRig().sim->setRandomFaults({});
  return held;
}

// Picking the listed device, on a simulator whose random faults start afresh.
Held ConnectHeld(const tracker_sim::RandomFaults& faults) {
  Held held;
  Rig& rig = TheRig();
  rig.FreshSimulator();
  for (int round = 0; round < kHeldRounds; ++round) {
    CLVMConnector::Instance()->Disconnect();
    rig.sim->setRandomFaults(faults);
    bool picked = false;
    held.ms.push_back(LongestLoopGapMs(
        [&] {
          QListWidget* list = rig.popup->DeviceList();
          list->setCurrentRow(0);
          emit list->itemClicked(list->item(0));
          picked = true;
        },
        [&] { return picked && !rig.popup->ConnectTimer().Enabled(); }));
    rig.sim->setRandomFaults({});
    if (CLVMConnector::Instance()->GetDevice() != nullptr) ++held.succeeded;
  }
  CLVMConnector::Instance()->Disconnect();
  return held;
}

// A task start through the in-progress check, each on an idle device connected over a clean link.
Held StartHeld(const tracker_sim::RandomFaults& faults, int* conversations) {
  Held held;
  Rig& rig = TheRig();
  rig.FreshSimulator();
  TaskParams t;
  t.mode = 1;
  t.framePeriod = t.effectivePeriod = 60;
  t.exposure = 30;
  t.photoCount = 10;
  t.speed = 0.004178;
  for (int round = 0; round < kHeldRounds; ++round) {
    if (CLVMConnector::Instance()->GetDevice() == nullptr && !rig.PickListed()) break;
    CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
    d->StopTask();
    rig.sim->advance(1000);
    const int before = d->GetMount()->GetStats().conversations;
    rig.sim->setRandomFaults(faults);
    bool ran = false;
    held.ms.push_back(LongestLoopGapMs(
        [&] {
          StartTaskWithConfirmation(t, nullptr);
          ran = true;
        },
        [&] { return ran; }));
    rig.sim->setRandomFaults({});
    d = CLVMConnector::Instance()->GetDevice();
    if (d != nullptr && conversations != nullptr && round == 0)
      *conversations = d->GetMount()->GetStats().conversations - before;
    if (d != nullptr) ++held.succeeded;
  }
  CLVMConnector::Instance()->Disconnect();
  return held;
}

void PrintHeld(const char* what, const char* link, const Held& held, int conversations, const Held& bare) {
  std::printf("%s, %s: event loop held at most %.1f ms (median %.1f ms) over %zu, %d succeeded;"
              " %d bare conversations at most %.1f ms (median %.1f ms), %d of %zu with every reply\n",
              what, link, held.Longest(), held.Median(), held.ms.size(), held.succeeded, conversations,
              bare.Longest(), bare.Median(), bare.succeeded, bare.ms.size());
}

// The longest time the window's event loop is held by a connect (picking the listed device) and
// by a task start, on a clean link and with 20 % of the frames lost each way, beside the same
// number of bare conversations on the same link. Each measurement has a simulator of its own,
// so its random losses fall alike from run to run.
void LongestHeld() {
  Rig& rig = TheRig();
  if (!rig.Search()) return;
  CLVMConnector::Instance()->Disconnect();
  int startConversations = 0;
  const Held connectClean = ConnectHeld({});
  const Held startClean = StartHeld({}, &startConversations);
  const Held connectLossy = ConnectHeld(kLossEachWay);
  const Held startLossy = StartHeld(kLossEachWay, nullptr);
  const int connectConversations = rig.udpConversations;
  PrintHeld("connect", "clean link", connectClean, connectConversations, BareHeld(connectConversations, {}));
  PrintHeld("connect", "20% lost each way", connectLossy, connectConversations,
            BareHeld(connectConversations, kLossEachWay));
  PrintHeld("task start", "clean link", startClean, startConversations, BareHeld(startConversations, {}));
  PrintHeld("task start", "20% lost each way", startLossy, startConversations,
            BareHeld(startConversations, kLossEachWay));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::qt::ScopedQtDispatcher dispatcher;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!TheRig().ok) {
    std::fprintf(stderr, "cannot reach the loopback simulator on the tracker's port\n");
    return 0;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatio(reporter, "pick a listed device", "BM_PickListedDevice", "BM_BareUdpConversations",
             TheRig().udpConversations);
  PrintRatio(reporter, "the connector's own connect", "BM_ConnectorConnectUdp", "BM_BareUdpConversations",
             TheRig().udpConversations);
  PrintRatio(reporter, "connect on the serial port", "BM_ConnectSerial", "BM_BareSerialOpenAndConversations",
             TheRig().serialConversations);
  PrintRatioBeyond(reporter, "  the same", "BM_ConnectSerial", "BM_BareSerialOpenAndConversations",
                   HV::CStreamComm_WinComPort::kOpenPauseMs);
  PrintRatio(reporter, "  against the conversations alone, without opening a port", "BM_ConnectSerial",
             "BM_BareSerialConversations", TheRig().serialConversations, false);
  LongestHeld();
  Tf_ConnectPopup::SetInstanceForTesting(nullptr);
  TheRig().window.reset();
  return 0;
}
