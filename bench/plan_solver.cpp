// bench-links: plan_solver
// Cost of one time-lapse form recalculation: a fresh solver, four values fixed one at a time
// (each SetValue builds and discards a working solver), then all fourteen parameters read by
// name. Baseline: constructing an empty solver. Prints the time per recalculation and the ratio.
#include "bench/recording_reporter.h"
#include "solver/params_solver.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const std::string kNames[] = {"T_Total", "N_Cycles", "T_Video",    "A_Total",  "A_Cycle",
                              "V_Total", "V_Cycle",  "A_Range",    "N_Swings", "T_Cycle",
                              "T_Exposure", "T_Settle", "T_Move",  "Fps"};

void BM_EmptySolver(benchmark::State& state) {
  for (auto _ : state) {
    HV::CParamsSolver s;
    benchmark::DoNotOptimize(&s);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EmptySolver);

void BM_Recalculation(benchmark::State& state) {
  for (auto _ : state) {
    HV::CParamsSolver s;
    // Frame rate, total time, frame period, total angle: derives frame count, video length,
    // angle per frame and average speed on the way.
    s.GetParam("Fps")->SetValue(25);
    s.GetParam("T_Total")->SetValue(7200);
    s.GetParam("T_Cycle")->SetValue(20);
    s.GetParam("A_Total")->SetValue(90);
    double sum = 0;
    int flags = 0;
    for (const auto& name : kNames) {
      const HV::CParamsSolver::Param* p = s.GetParam(name);
      if (p->known) sum += p->value;
      flags += (p->known ? 1 : 0) + (p->fixed ? 2 : 0);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(flags);
  }
}
BENCHMARK(BM_Recalculation);

}  // namespace

int main(int argc, char** argv) {
  const auto times = bench::RunAndRecord(argc, argv);
  if (!times) return 1;
  const auto base = times->find("BM_EmptySolver");
  const auto recalc = times->find("BM_Recalculation");
  if (base == times->end() || recalc == times->end()) return 0;
  std::printf("time per recalculation: %.3f us (aim: under 20 us)\n", recalc->second / 1000.0);
  std::printf("empty solver: %.1f ns; recalculation / empty solver = %.1fx\n", base->second,
              base->second > 0 ? recalc->second / base->second : 0.0);
  return 0;
}
