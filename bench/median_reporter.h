// Shared by the benchmark programs that repeat each benchmark and judge it by the median of the
// repetitions: the reporter that keeps those medians beside the usual console output, and the
// start that interleaves the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Whether a run ended without a measurement: Google Benchmark before 1.8 says so in
// error_occurred, later releases in skipped (with or without an error).
template <class R>
bool RunHasNoMeasurement(const R& r) {
  if constexpr (requires { r.error_occurred; })
    return r.error_occurred;
  else
    return r.skipped != decltype(r.skipped){};  // NotSkipped is 0
}

// Prints as the console reporter does and keeps each benchmark's median real time per iteration
// over its repetitions, in ns, by function name. A benchmark that failed has none.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medianNs;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !RunHasNoMeasurement(r))
        medianNs[r.run_name.function_name] =
            r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
            benchmark::GetTimeUnitMultiplier(r.time_unit);
  }

  // The median in units of nsPerUnit ns (1e3: us, 1e6: ms); -1 where there is none.
  double Median(const std::string& name, double nsPerUnit) const {
    const auto it = medianNs.find(name);
    return it == medianNs.end() ? -1.0 : it->second / nsPerUnit;
  }
};

// Reads the benchmark flags, with the repetitions interleaved unless the command line says
// otherwise, so that a busy moment of the machine falls on a measurement and its baseline alike.
// False (the unknown arguments reported) when an argument is not a benchmark flag.
inline bool InitializeInterleaved(int argc, char** argv) {
  // Kept for the program's life: the library may hold on to the arguments it was given.
  static std::vector<char*> args;
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.assign(argv, argv + argc);
  bool given = false;
  for (char* a : args)
    given = given || std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!given) args.insert(args.begin() + 1, interleave.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  return !benchmark::ReportUnrecognizedArguments(n, args.data());
}

}  // namespace bench
