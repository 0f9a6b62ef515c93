// bench-links: hv_core tracker_sim
// How long the absolute trail sender takes to fill an empty point buffer: from the call to the
// moment the controller reports no free slot (one free-slot query, then as many points as it
// reported free, each one conversation with its encoding, reply decoding and scheduling), beside
// the same number of ready-made point frames sent as bare conversations. Prints both medians and
// their ratio (aim: at most 2). The simulator binds 127.0.0.1 only; run inside the loopback-only
// namespace (scripts/bench.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "bench/sim_rig.h"
#include "core/bytes.h"
#include "core/mount_halvorn_az.h"
#include "core/trail_senders.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 600;  // more than the buffer holds

struct Rig : bench::SimMountRig {
  HV::CTrailPoints trail;
  int slots = 0;
  std::vector<std::vector<uint8_t>> bareFrames;  // the query, then one frame per free slot
  bool ok = false;

  Rig() {
    if (!Connect(/*singleAxis=*/false, /*retries=*/0)) return;
    slots = sim->trail().capacity;
    // Points a minute ahead of the controller's clock, so every one is queued.
    trail.intervalUs = 10000;
    trail.startMs = HV::GetTickMs() + 60000;
    for (int k = 0; k < kPoints; ++k) trail.points.push_back({1e-4 * k, -1e-4 * k});
    uint32_t f = 0;
    if (mount->trailTracker.GetTickFrequency(&f) != 0) return;
    auto frame = [&](int64_t ms, const HV::TrailPoint& at) {
      std::vector<uint8_t> data;
      mount->trailTracker.MsToDeviceTicksHex(ms, &data);
      HV::AppendBytes(data, mount->EncodeAxisPosition(0, at.axis0));
      HV::AppendBytes(data, mount->EncodeAxisPosition(1, at.axis1));
      return HV::CMC_Halvorn::BuildFrame(HV::CMC_Halvorn::MakeExtendedCommand(0, 0x0E, data));
    };
    bareFrames.push_back(frame(0, {}));
    for (int k = 0; k < slots; ++k) bareFrames.push_back(frame(trail.PointTime(k), trail.Point(k)));
    ok = true;
  }
  // An empty buffer: a stop ends the run and clears the queue (it settles at once on the rig's
  // millisecond stop ramp).
  void Empty() {
    mount->Conv({0, 'K', {}}, nullptr);
    sim->clearLog();
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_SenderFirstBatch(benchmark::State& state) {
  Rig& r = TheRig();
  HV::CAbsoluteTrailPointMount points(&r.mount->trailTracker);
  HV::CRealClock clock;
  HV::CAbsoluteTrailPointsSender sender(&r.mount->trailTracker, &points, &clock);
  // The sender's first wait comes when the buffer is full: end the run there.
  HV::CancelCallback stopAtFirstWait;
  stopAtFirstWait.isCancelled = [] { return false; };
  stopAtFirstWait.sleep = [](unsigned long) { return true; };
  for (auto _ : state) {
    r.Empty();
    const auto t0 = Clock::now();
    const int result = sender.SendAllPoints(r.trail, 0, stopAtFirstWait, {});
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (result != HV::kResultCancelled || r.sim->trail().points.size() != static_cast<size_t>(r.slots)) {
      state.SkipWithError("the buffer was not filled");
      return;
    }
  }
}

void BM_BareConversations(benchmark::State& state) {
  Rig& r = TheRig();
  for (auto _ : state) {
    r.Empty();
    const auto t0 = Clock::now();
    bool ok = true;
    for (const auto& f : r.bareFrames) ok = r.mount->HVConv(f, 0, nullptr) == 0 && ok;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok || r.sim->trail().points.size() != static_cast<size_t>(r.slots)) {
      state.SkipWithError("the buffer was not filled");
      return;
    }
  }
}

#define BATCH(fn) \
  BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(9)->ReportAggregatesOnly(true)
BATCH(BM_SenderFirstBatch);
BATCH(BM_BareConversations);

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
  auto med = [&](const char* name) { return reporter.Median(name, 1e6); };
  const double sender = med("BM_SenderFirstBatch"), bare = med("BM_BareConversations");
  const int conversations = static_cast<int>(TheRig().bareFrames.size());
  if (sender > 0 && bare > 0)
    std::printf("first batch of %d points: sender %.2f ms, %d bare conversations %.2f ms, ratio %.2f "
                "(aim: at most 2, %s)\n",
                TheRig().slots, sender, conversations, bare, sender / bare,
                sender / bare <= 2.0 ? "met" : "missed");
  return 0;
}
