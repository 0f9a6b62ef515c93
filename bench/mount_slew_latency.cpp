// bench-links: hv_core tracker_sim
// How long the motion-task machinery takes to get a manual slew's commands onto the link: from
// the call that starts a slew of the stopped axis to the start frame ('J') arriving at the
// in-process simulator, beside the same four frames ('f', 'G', 'I', 'J') sent as bare
// conversations; and from the call that stops it to the stop frame arriving, beside one bare 'K'
// conversation, and beside a bare 'K' sent from a fresh thread (the floor of any worker-thread
// design). Prints the medians and what the tasks add (aim: less than one conversation).
// The simulator binds 127.0.0.1 only; run inside the loopback-only namespace (scripts/bench.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/median_reporter.h"
#include "bench/sim_rig.h"
#include "core/mount_halvorn_az.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSlewSpeed = 48 * HV::kSiderealRate;  // the manual form's slew speed

struct Rig : bench::SimMountRig {
  bool ok = false;

  Rig() { ok = Connect(/*singleAxis=*/true, /*retries=*/2); }

  // Waits for the frame to arrive at the simulator (logged since the last clear).
  bool Arrived(const std::string& frame) {
    return sim->waitForLog(
        [&](const tracker_sim::LogEntry& e) {
          return e.dir == tracker_sim::LogDir::Received &&
                 std::string(e.bytes.begin(), e.bytes.end()) == frame;
        },
        std::chrono::seconds(2));
  }
  void WaitIdle() {
    for (;;) {
      bool idle = false;
      mount->taskManager.VisitAxisTask(0, [&](HV::CAxisMotionTask* t, HV::Nullable<long>) {
        idle = !t;
      });
      if (idle) return;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  // The axis at rest with its motion mode forgotten, as after a manual stop.
  void Rest() {
    mount->GetAxisProtocol()->StopAxis(0);
    while (sim->axis(1).motion != tracker_sim::Motion::Stopped)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    mount->SetLastSpeed(0, 0.0);
    sim->clearLog();
  }
  // A manual slew running, started through the tasks.
  void Running() {
    Rest();
    mount->SlewAxis(0, kSlewSpeed);
    WaitIdle();
    sim->clearLog();
  }
  int Bare(char letter, std::vector<uint8_t> data = {}) {
    HV::MotorCommand c;
    c.axisIndex = 0;
    c.letter = letter;
    c.data = std::move(data);
    return mount->Conv(c, nullptr);
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void Report(benchmark::State& state, Clock::time_point t0, bool arrived) {
  if (!arrived) {
    state.SkipWithError("frame did not arrive");
    return;
  }
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
}

void BM_TaskSlewStart(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    r.Rest();
    const auto t0 = Clock::now();
    r.mount->SlewAxis(0, kSlewSpeed);
    Report(state, t0, r.Arrived(":J1\r"));
    r.WaitIdle();
  }
}

void BM_BareSlewStart(benchmark::State& state) {
  Rig& r = TheRig();
  const auto period = HV::EncodeInt24(124);  // 48 x sidereal on the simulator
  for (auto _ : state) {
    r.Rest();
    const auto t0 = Clock::now();
    bool ok = r.Bare('f') == 0;
    ok = ok && r.Bare('G', {'1', '0'}) == 0;
    ok = ok && r.Bare('I', period) == 0;
    ok = ok && r.Bare('J') == 0;
    Report(state, t0, ok && r.Arrived(":J1\r"));
  }
}

void BM_TaskStop(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    r.Running();
    const auto t0 = Clock::now();
    r.mount->StopAxis(0);
    Report(state, t0, r.Arrived(":K1\r"));
    r.WaitIdle();
  }
}

void BM_BareStop(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    r.Running();
    const auto t0 = Clock::now();
    const bool ok = r.Bare('K') == 0;
    Report(state, t0, ok && r.Arrived(":K1\r"));
  }
}

// The floor of any worker-thread design: a fresh thread that sends the bare 'K'.
void BM_ThreadStop(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    r.Running();
    const auto t0 = Clock::now();
    std::thread worker([&] { r.Bare('K'); });
    Report(state, t0, r.Arrived(":K1\r"));
    worker.join();
  }
}

#define LATENCY(fn) \
  BENCHMARK(fn)->UseManualTime()->Iterations(40)->Repetitions(9)->ReportAggregatesOnly(true)
LATENCY(BM_TaskSlewStart);
LATENCY(BM_BareSlewStart);
LATENCY(BM_TaskStop);
LATENCY(BM_BareStop);
LATENCY(BM_ThreadStop);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::InitializeInterleaved(argc, argv)) return 1;
  if (!TheRig().ok) {
    std::fprintf(stderr, "cannot connect to the in-process simulator\n");
    return 0;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto med = [&](const char* name) { return reporter.Median(name, 1e3); };
  const double taskStart = med("BM_TaskSlewStart"), bareStart = med("BM_BareSlewStart");
  const double taskStop = med("BM_TaskStop"), bareStop = med("BM_BareStop");
  if (taskStart > 0 && bareStart > 0)
    std::printf("slew start: task %.1f us, bare f G I J %.1f us, task adds %.1f us\n", taskStart,
                bareStart, taskStart - bareStart);
  if (taskStop > 0 && bareStop > 0)
    std::printf("stop: task %.1f us, bare K %.1f us, task adds %.1f us\n", taskStop, bareStop,
                taskStop - bareStop);
  const double threadStop = med("BM_ThreadStop");
  if (threadStop > 0 && bareStop > 0)
    std::printf("stop from a fresh bare thread: %.1f us (a new thread's start adds %.1f us)\n",
                threadStop, threadStop - bareStop);
  if (taskStart > 0 && bareStart > 0 && taskStop > 0 && bareStop > 0)
    std::printf("aim: each addition below one conversation (%.1f us): start %s, stop %s\n",
                bareStop, taskStart - bareStart < bareStop ? "met" : "missed",
                taskStop - bareStop < bareStop ? "met" : "missed");
  return 0;
}
