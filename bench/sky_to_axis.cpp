// bench-links: hv_core
// The sky-to-axis chain that alt-azimuth tracking and the polar clock run each tick: a J2000
// position precessed to now, to hour angle through the local sidereal time, to azimuth and
// altitude, raised by refraction and back to apparent hour angle and declination, then through
// the alt-azimuth aligner's model to the two axis angles. Measured against a bare sin/cos loop
// of the same count in the same run; the ratio and the time per conversion are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "bench/recording_reporter.h"
#include "core/altaz_aligner.h"
#include "core/astro_math.h"
#include "core/observer_location.h"

namespace {

constexpr int kCount = 1000;  // conversions (or sin/cos pairs) per benchmark iteration

void SetSite() {
  // 11.6 deg east, 48.1 deg north, 520 m, 5 C.
  HV::CObserverLocation::Instance()->Set({-0.2025, 0.8395, 520.0, 5.0});
}

void BM_BareSinCos(benchmark::State& state) {
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      const double a = 0.001 * i;
      sum += std::sin(a) + std::cos(a + sum * 1e-30);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BareSinCos);

// Astro chain alone: J2000 -> of date -> apparent hour angle/declination (kinds 0..4).
void BM_AstroChain(benchmark::State& state) {
  SetSite();
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      const HV::AnglePair now = HV::PrecessFromJ2000(1.0 + 0.001 * i, 0.6, 0.0, 0.0);
      HV::U_ASTRO_COORD app = HV::ConvertAstroCoordValues(
          HV::COORD_RA_DEC, now.first, now.second, HV::COORD_HA_DEC_APPARENT);
      benchmark::DoNotOptimize(app);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AstroChain);

// The full chain including the aligner's sky-to-axis step (default model, error terms on).
void BM_SkyToAxis(benchmark::State& state) {
  SetSite();
  const HV::PITCH_LIMIT limit{-0.2, 1.5};
  HV::CAlignerAz aligner(limit);
  double reference[2] = {0.0, 0.5};
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      const HV::AnglePair now = HV::PrecessFromJ2000(1.0 + 0.001 * i, 0.6, 0.0, 0.0);
      const HV::U_ASTRO_COORD app = HV::ConvertAstroCoordValues(
          HV::COORD_RA_DEC, now.first, now.second, HV::COORD_HA_DEC_APPARENT);
      double sky[2] = {app.first, app.second};
      double axis[2];
      aligner.SkyToAxisNear(sky, reference, axis, true);
      reference[0] = axis[0];
      benchmark::DoNotOptimize(axis);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SkyToAxis);

}  // namespace

int main(int argc, char** argv) {
  const auto times = bench::RunAndRecord(argc, argv);
  if (!times) return 1;
  const auto& t = *times;
  const auto base = t.find("BM_BareSinCos");
  if (base == t.end() || base->second <= 0) return 0;
  const double baseNs = base->second / kCount;
  std::printf("\nbare sin+cos: %.1f ns per pair\n", baseNs);
  for (const char* name : {"BM_AstroChain", "BM_SkyToAxis"}) {
    const auto it = t.find(name);
    if (it == t.end()) continue;
    const double ns = it->second / kCount;
    std::printf("%-14s %.1f ns (%.3f us) per conversion, %.1f x the bare loop\n", name, ns,
                ns / 1000.0, ns / baseNs);
  }
  return 0;
}
