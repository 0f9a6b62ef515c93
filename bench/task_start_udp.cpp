// bench-links: lvm_services tracker_sim
// Cost of one task start (the gate read, every task register and the run command, each byte a
// select-and-write pair of conversations) on the loopback simulator, beside the same number of
// bare conversations (register selects) with the same simulator in the same run. The task is
// stopped, and the simulator's start window passed, outside the timed part of each round.
// Prints the conversation count and the ratio (aim: at most 1.3).
// The simulator binds 127.0.0.1 only; run inside the loopback-only namespace (scripts/bench.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "bench/sim_rig.h"
#include "core/mount_halvorn_az.h"
#include "services/lvm_device.h"
#include "sim/simulator.h"

namespace {

struct Rig {
  Rig() {
    tracker_sim::Config c;
    c.manualClock = true;
    sim = std::make_unique<tracker_sim::Simulator>(c);
    sim->start();
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = sim->udpPort();
    p.timeoutMs = 1000;
    device = std::make_unique<CLVMDevice>();
    device->GetMount()->Open(p);
    device->GetMount()->retries = 2;
    ok = device->Handshake() == 0;
    task.mode = TaskMode::Astrophotography;
    task.clockwise = true;
    task.framePeriod = 32;
    task.exposure = 30;
    task.photoCount = 20;
    task.speed = 7.292115845221407e-05 / std::numbers::pi * 180.0;
    task.dithering = true;
    task.ditherRange = 0.5;
    task.effectivePeriod = EffectiveFramePeriod(task);
    // Conversations of one start, counted on a start outside the measurements.
    const int before = device->GetMount()->GetStats().conversations;
    ok = ok && device->StartTask(task) == 0;
    conversationsPerStart = device->GetMount()->GetStats().conversations - before;
    Reset();
  }
  // Stops the task and lets the start window pass, so the next start finds the gate at 0.
  void Reset() {
    ok = ok && device->StopTask() == 0;
    sim->advance(1000);
  }
  std::unique_ptr<tracker_sim::Simulator> sim;
  std::unique_ptr<CLVMDevice> device;
  TaskParams task;
  int conversationsPerStart = 0;
  bool ok = false;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_StartTask(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    if (!rig.ok || rig.device->StartTask(rig.task) != 0) {
      state.SkipWithError("start failed");
      break;
    }
    state.PauseTiming();
    rig.Reset();
    state.ResumeTiming();
  }
}

void BM_BareConversations(benchmark::State& state) {
  bench::BareSelects(state, TheRig().device->GetMount(), TheRig().conversationsPerStart);
}

BENCHMARK(BM_StartTask)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareConversations)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!TheRig().ok) {
    std::fprintf(stderr, "cannot reach the loopback simulator\n");
    return 0;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double startUs = reporter.Median("BM_StartTask", 1e3);
  const double bareUs = reporter.Median("BM_BareConversations", 1e3);
  if (startUs >= 0 && bareUs > 0) {
    std::printf("task start: %d conversations, median %.1f us; bare conversations median %.1f us;"
                " ratio %.2f (aim <= 1.3)\n",
                TheRig().conversationsPerStart, startUs, bareUs, startUs / bareUs);
  }
  return 0;
}
