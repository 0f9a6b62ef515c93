// Shared by the benchmark programs: runs the benchmarks with the usual console output and hands
// back each benchmark's real time per iteration, so a program can print its own summary beside
// the bare baseline it measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        nsPerIteration[r.benchmark_name()] =
            r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
            benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nsPerIteration;  // by benchmark name
};

// Runs every benchmark asked for on the command line. Nothing when the arguments are wrong.
inline std::optional<std::map<std::string, double>> RunAndRecord(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return std::nullopt;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.nsPerIteration;
}

}  // namespace bench
