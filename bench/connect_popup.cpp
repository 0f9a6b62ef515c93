// bench-links: lumi_app tracker_sim
// Connecting from the connect popup on the loopback simulator: from picking the one listed
// device (a network search ran once beforehand) to the connected state, and from Connect on the
// serial port over a pseudo-terminal to the connected state, each beside the same number of bare
// conversations (register selects) on that link in the same run; prints the ratios (aim: at most
// 1.3). Then the longest time the window's event loop is held by a task start while the
// simulator drops 20 % of its replies (the start runs on the window's thread).
// The simulator binds the tracker's port on 0.0.0.0: run inside the namespace (scripts/bench.sh).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/connect_popup.h"
#include "app/lvm_manager.h"
#include "bench/median_reporter.h"
#include "bench/sim_rig.h"
#include "core/mount_halvorn_az.h"
#include "platform/qt/qt_dispatcher.h"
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
    tracker_sim::Config c;
    c.manualClock = true;
    c.bindAddress = "0.0.0.0";
    c.udpPort = 11880;
    c.pty = true;
    sim = std::make_unique<tracker_sim::Simulator>(c);
    try {
      sim->start();
    } catch (...) {
      return;
    }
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
  std::unique_ptr<tracker_sim::Simulator> sim;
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

BENCHMARK(BM_PickListedDevice)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConnectorConnectUdp)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareUdpConversations)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConnectSerial)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSerialConversations)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void PrintRatio(const bench::MedianReporter& reporter, const char* what, const char* measured, const char* bare,
                int conversations) {
  const auto m = reporter.medianNs.find(measured);
  const auto b = reporter.medianNs.find(bare);
  if (m == reporter.medianNs.end() || b == reporter.medianNs.end() || b->second <= 0) return;
  std::printf("%s: %d conversations, median %.1f us; bare median %.1f us; ratio %.2f (aim <= 1.3)\n", what,
              conversations, m->second / 1000.0, b->second / 1000.0, m->second / b->second);
}

// The longest single task start (the time the event loop cannot run) over a few starts with
// 20 % of the replies dropped.
void LongestHeldStart() {
  Rig& rig = TheRig();
  if (!rig.Search()) return;
  TaskParams t;
  t.mode = 1;
  t.framePeriod = t.effectivePeriod = 60;
  t.exposure = 30;
  t.photoCount = 10;
  t.speed = 0.004178;
  double longestMs = 0;
  int started = 0;
  for (int i = 0; i < 10; ++i) {
    CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
    if (d == nullptr && !rig.Search()) break;
    d = CLVMConnector::Instance()->GetDevice();
    d->StopTask();
    rig.sim->advance(1000);
    rig.sim->setRandomFaults({0, 0.2, 0, 0, 0});
    const auto begin = std::chrono::steady_clock::now();
    StartTaskWithConfirmation(t, nullptr);
    const auto end = std::chrono::steady_clock::now();
    rig.sim->setRandomFaults({});
    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(end - begin).count());
    if (CLVMConnector::Instance()->GetDevice() != nullptr) ++started;
  }
  std::printf("task start with 20%% of replies dropped: event loop held at most %.0f ms over 10 starts"
              " (%d still connected after theirs)\n", longestMs, started);
  CLVMConnector::Instance()->Disconnect();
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
  PrintRatio(reporter, "connect on the serial port", "BM_ConnectSerial", "BM_BareSerialConversations",
             TheRig().serialConversations);
  LongestHeldStart();
  Tf_ConnectPopup::SetInstanceForTesting(nullptr);
  return 0;
}
