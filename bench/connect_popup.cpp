// bench-links: lumi_app tracker_sim
// Connecting from the connect popup on the loopback simulator: from picking the one listed
// device (a network search ran once beforehand) to the connected state, and from Connect on the
// serial port over a pseudo-terminal to the connected state, each beside the same number of bare
// conversations (register selects) on that link in the same run; prints the ratios (aim: at most
// 1.3). The serial layer pauses 1000 ms before it opens a closed port, so the serial baseline
// opens the port afresh as well before its conversations; the time beyond that pause is printed
// beside it. Then the longest time the window's event loop is held by a task start while the
// simulator drops 20 % of its replies (the start runs on the window's thread), with what it is
// made of: the read time-outs of the lost replies and the conversations themselves.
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
#include "core/stream_serial.h"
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

// The longest single task start (the time the event loop cannot run) over a few starts with
// 20 % of the replies dropped, and what it is made of: each lost reply costs the conversation one
// read time-out ("cxn.timeoutms") before it sends again; the rest is the conversations.
void LongestHeldStart() {
  Rig& rig = TheRig();
  if (!rig.Search()) return;
  TaskParams t;
  t.mode = 1;
  t.framePeriod = t.effectivePeriod = 60;
  t.exposure = 30;
  t.photoCount = 10;
  t.speed = 0.004178;
  const int timeoutMs = CConnectorUtil::Instance().GetTimeoutMs();
  struct Start {
    double heldMs = 0;
    int frames = 0, lostReplies = 0;
  };
  Start longest, sum;
  int started = 0, runs = 0;
  for (int i = 0; i < 10; ++i) {
    CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
    if (d == nullptr && !rig.Search()) break;
    d = CLVMConnector::Instance()->GetDevice();
    d->StopTask();
    rig.sim->advance(1000);
    rig.sim->clearLog();
    rig.sim->setRandomFaults({0, 0.2, 0, 0, 0});
    const auto begin = std::chrono::steady_clock::now();
    StartTaskWithConfirmation(t, nullptr);
    const auto end = std::chrono::steady_clock::now();
    rig.sim->setRandomFaults({});
    Start s;
    s.heldMs = std::chrono::duration<double, std::milli>(end - begin).count();
    for (const tracker_sim::LogEntry& e : rig.sim->log()) {
      if (e.dir != tracker_sim::LogDir::Received) continue;
      ++s.frames;
      if (e.note.find("drop reply") != std::string::npos) ++s.lostReplies;
    }
    if (s.heldMs > longest.heldMs) longest = s;
    sum.heldMs += s.heldMs;
    sum.frames += s.frames;
    sum.lostReplies += s.lostReplies;
    ++runs;
    if (CLVMConnector::Instance()->GetDevice() != nullptr) ++started;
  }
  const auto parts = [timeoutMs](const Start& s) {
    const double waits = static_cast<double>(s.lostReplies) * timeoutMs;
    std::printf("%.0f ms: %d frames sent, %d replies lost x %d ms read time-out = %.0f ms, %.0f ms for the rest"
                " (%.2f ms a frame)\n",
                s.heldMs, s.frames, s.lostReplies, timeoutMs, waits, s.heldMs - waits,
                s.frames > 0 ? (s.heldMs - waits) / s.frames : 0.0);
  };
  std::printf("task start with 20%% of replies dropped: event loop held at most %.0f ms over %d starts"
              " (%d still connected after theirs)\n  the longest, ", longest.heldMs, runs, started);
  parts(longest);
  std::printf("  all %d together, ", runs);
  parts(sum);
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
  PrintRatio(reporter, "connect on the serial port", "BM_ConnectSerial", "BM_BareSerialOpenAndConversations",
             TheRig().serialConversations);
  PrintRatioBeyond(reporter, "  the same", "BM_ConnectSerial", "BM_BareSerialOpenAndConversations",
                   HV::CStreamComm_WinComPort::kOpenPauseMs);
  PrintRatio(reporter, "  against the conversations alone, without opening a port", "BM_ConnectSerial",
             "BM_BareSerialConversations", TheRig().serialConversations, false);
  LongestHeldStart();
  Tf_ConnectPopup::SetInstanceForTesting(nullptr);
  return 0;
}
