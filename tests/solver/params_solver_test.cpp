// Exposure-plan solver: a table of plans (fixed values in order, then the full expected state),
// plus name lookup, copying and the Compute contract.
#include "solver/params_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using HV::CParamsSolver;

const std::vector<std::string> kAllNames = {
    "T_Total", "N_Cycles", "T_Video",  "A_Total",    "A_Cycle",  "V_Total", "V_Cycle",
    "A_Range", "N_Swings", "T_Cycle",  "T_Exposure", "T_Settle", "T_Move",  "Fps"};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Expected values are exact or a single rounded IEEE operation away from the value written in
// the table, so a relative tolerance of 1e-12 is generous; NaN must meet NaN.
bool SameValue(double expected, double actual) {
  if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) && std::isnan(actual);
  if (expected == actual) return true;  // exact, infinities included
  return std::fabs(expected - actual) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

struct Fix {
  std::string name;
  double value;
  bool accepted;  // what SetValue must return
};

struct Known {
  std::string name;
  double value;
  bool fixed;  // fixed by the user (true) or derived (false)
};

struct Plan {
  std::string id;
  std::vector<Fix> fixes;  // applied in order to a fresh solver
  std::vector<Known> known;
  std::vector<std::string> unknown;  // neither known nor fixed afterwards
};

std::ostream& operator<<(std::ostream& os, const Plan& p) { return os << p.id; }

// Every flag and the bits of every value, to show that a failed SetValue changes nothing.
struct Snapshot {
  std::vector<double> values;
  std::vector<bool> known, fixed;
};

Snapshot Take(CParamsSolver& s) {
  Snapshot snap;
  for (const auto& n : kAllNames) {
    const auto* p = s.GetParam(n);
    snap.values.push_back(p->value);
    snap.known.push_back(p->known);
    snap.fixed.push_back(p->fixed);
  }
  return snap;
}

void ExpectSame(const Snapshot& before, const Snapshot& after, const std::string& what) {
  for (size_t i = 0; i < kAllNames.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(before.values[i]),
              std::bit_cast<std::uint64_t>(after.values[i]))
        << what << ": " << kAllNames[i] << " value was " << before.values[i] << ", is "
        << after.values[i];
    EXPECT_EQ(before.known[i], after.known[i]) << what << ": " << kAllNames[i] << " known";
    EXPECT_EQ(before.fixed[i], after.fixed[i]) << what << ": " << kAllNames[i] << " fixed";
  }
}

// Expected values follow by hand from the eight relations:
//   T_Total = N_Cycles*T_Cycle           T_Cycle = T_Exposure+T_Settle+T_Move
//   A_Total = (N_Cycles-1)*A_Cycle       A_Cycle = T_Move*V_Cycle
//   N_Cycles = T_Video*Fps               A_Total = T_Total*V_Total
//   A_Cycle = T_Cycle*V_Total            A_Total = A_Range*N_Swings
// with quotients guarded (zero dividend gives 0, or 1 for N_Cycles/T_Cycle; zero divisor fails
// the whole SetValue), N_Cycles/T_Cycle clamped to at least 1 when derived, and each parameter
// derived by the first relation that reaches it in the depth-first walk (relations in the order
// above, each parameter's relations in that order too).
const std::vector<Plan> kPlans = {
    // ---- g_tTC: T_Total = N_Cycles * T_Cycle ----
    {"tTC_TotalFromCountAndPeriod",
     {{"N_Cycles", 120, true}, {"T_Cycle", 30, true}},
     {{"N_Cycles", 120, true}, {"T_Cycle", 30, true}, {"T_Total", 3600, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // 3600/10 = 360 frames, then T_Video = 360/30 through g_vidFps, reached from N_Cycles.
    {"tTC_CountFromTotalAndPeriodThenVideo",
     {{"Fps", 30, true}, {"T_Cycle", 10, true}, {"T_Total", 3600, true}},
     {{"Fps", 30, true}, {"T_Cycle", 10, true}, {"T_Total", 3600, true}, {"N_Cycles", 360, false},
      {"T_Video", 12, false}},
     {"A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure", "T_Settle",
      "T_Move"}},
    // 5/10 = 0.5 frames, clamped to 1.
    {"tTC_CountClampedToOne",
     {{"T_Cycle", 10, true}, {"T_Total", 5, true}},
     {{"T_Cycle", 10, true}, {"T_Total", 5, true}, {"N_Cycles", 1, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"tTC_ZeroTotalGivesOneFrame",
     {{"T_Cycle", 10, true}, {"T_Total", 0, true}},
     {{"T_Cycle", 10, true}, {"T_Total", 0, true}, {"N_Cycles", 1, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"tTC_PeriodFromTotalAndCount",
     {{"N_Cycles", 360, true}, {"T_Total", 3600, true}},
     {{"N_Cycles", 360, true}, {"T_Total", 3600, true}, {"T_Cycle", 10, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // 3600/7200 = 0.5 s, clamped to 1 s.
    {"tTC_PeriodClampedToOne",
     {{"N_Cycles", 7200, true}, {"T_Total", 3600, true}},
     {{"N_Cycles", 7200, true}, {"T_Total", 3600, true}, {"T_Cycle", 1, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"tTC_ZeroTotalGivesPeriodOne",
     {{"N_Cycles", 10, true}, {"T_Total", 0, true}},
     {{"N_Cycles", 10, true}, {"T_Total", 0, true}, {"T_Cycle", 1, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // T_Total/N_Cycles with N_Cycles fixed at 0: zero divisor.
    {"tTC_ZeroCountDivides",
     {{"N_Cycles", 0, true}, {"T_Total", 3600, false}},
     {{"N_Cycles", 0, true}},
     {"T_Total", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},

    // T_Total/T_Cycle with T_Cycle fixed at 0 (a fixed value is never clamped).
    {"tTC_ZeroPeriodDivides",
     {{"T_Cycle", 0, true}, {"T_Total", 3600, false}},
     {{"T_Cycle", 0, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range",
      "N_Swings", "T_Exposure", "T_Settle", "T_Move", "Fps"}},

    // ---- g_t4: T_Cycle = T_Exposure + T_Settle + T_Move ----
    {"t4_PeriodFromParts",
     {{"T_Exposure", 20, true}, {"T_Settle", 2, true}, {"T_Move", 3, true}},
     {{"T_Exposure", 20, true}, {"T_Settle", 2, true}, {"T_Move", 3, true}, {"T_Cycle", 25, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range",
      "N_Swings", "Fps"}},
    // 0.75 s, clamped to 1 s.
    {"t4_PeriodClampedToOne",
     {{"T_Exposure", 0.25, true}, {"T_Settle", 0.25, true}, {"T_Move", 0.25, true}},
     {{"T_Exposure", 0.25, true}, {"T_Settle", 0.25, true}, {"T_Move", 0.25, true},
      {"T_Cycle", 1, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range",
      "N_Swings", "Fps"}},
    // 10 - 8 - 5: no clamp on the exposure, it goes negative.
    {"t4_ExposureFromRestMayBeNegative",
     {{"T_Cycle", 10, true}, {"T_Settle", 8, true}, {"T_Move", 5, true}},
     {{"T_Cycle", 10, true}, {"T_Settle", 8, true}, {"T_Move", 5, true}, {"T_Exposure", -3, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range",
      "N_Swings", "Fps"}},
    {"t4_SettleFromRest",
     {{"T_Cycle", 30, true}, {"T_Exposure", 25, true}, {"T_Move", 2, true}},
     {{"T_Cycle", 30, true}, {"T_Exposure", 25, true}, {"T_Move", 2, true}, {"T_Settle", 3, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range",
      "N_Swings", "Fps"}},
    {"t4_MoveFromRest",
     {{"T_Cycle", 30, true}, {"T_Exposure", 25, true}, {"T_Settle", 1, true}},
     {{"T_Cycle", 30, true}, {"T_Exposure", 25, true}, {"T_Settle", 1, true}, {"T_Move", 4, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range",
      "N_Swings", "Fps"}},

    // ---- g_aTC: A_Total = (N_Cycles - 1) * A_Cycle ----
    {"aTC_AngleFromCountAndStep",
     {{"N_Cycles", 11, true}, {"A_Cycle", 2, true}},
     {{"N_Cycles", 11, true}, {"A_Cycle", 2, true}, {"A_Total", 20, false}},
     {"T_Total", "T_Video", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // 90/0.5 + 1 = 181 frames.
    {"aTC_CountFromAngles",
     {{"A_Total", 90, true}, {"A_Cycle", 0.5, true}},
     {{"A_Total", 90, true}, {"A_Cycle", 0.5, true}, {"N_Cycles", 181, false}},
     {"T_Total", "T_Video", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // -10/2 + 1 = -4, clamped to 1.
    {"aTC_CountClampedToOne",
     {{"A_Total", -10, true}, {"A_Cycle", 2, true}},
     {{"A_Total", -10, true}, {"A_Cycle", 2, true}, {"N_Cycles", 1, false}},
     {"T_Total", "T_Video", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"aTC_ZeroAngleGivesOneFrame",
     {{"A_Total", 0, true}, {"A_Cycle", 5, true}},
     {{"A_Total", 0, true}, {"A_Cycle", 5, true}, {"N_Cycles", 1, false}},
     {"T_Total", "T_Video", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // Both angles 0 say nothing about the frame count: no error, nothing derived.
    {"aTC_BothAnglesZeroDeriveNothing",
     {{"A_Total", 0, true}, {"A_Cycle", 0, true}},
     {{"A_Total", 0, true}, {"A_Cycle", 0, true}},
     {"T_Total", "N_Cycles", "T_Video", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    // ... and the count still comes from g_vidFps later: 10 * 25.
    {"aTC_BothAnglesZeroThenCountFromVideo",
     {{"A_Total", 0, true}, {"A_Cycle", 0, true}, {"T_Video", 10, true}, {"Fps", 25, true}},
     {{"A_Total", 0, true}, {"A_Cycle", 0, true}, {"T_Video", 10, true}, {"Fps", 25, true},
      {"N_Cycles", 250, false}},
     {"T_Total", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure", "T_Settle",
      "T_Move"}},
    {"aTC_ZeroStepWithAngleDivides",
     {{"A_Total", 90, true}, {"A_Cycle", 0, false}},
     {{"A_Total", 90, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    // 90 / (10 - 1).
    {"aTC_StepFromAngleAndCount",
     {{"N_Cycles", 10, true}, {"A_Total", 90, true}},
     {{"N_Cycles", 10, true}, {"A_Total", 90, true}, {"A_Cycle", 10, false}},
     {"T_Total", "T_Video", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // 30 / (1 - 1): the divisor is no parameter; the fix fails as a whole.
    {"aTC_SingleFrameWithAngleDivides",
     {{"N_Cycles", 1, true}, {"A_Total", 30, false}},
     {{"N_Cycles", 1, true}},
     {"T_Total", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    {"aTC_SingleFrameZeroAngleGivesZeroStep",
     {{"N_Cycles", 1, true}, {"A_Total", 0, true}},
     {{"N_Cycles", 1, true}, {"A_Total", 0, true}, {"A_Cycle", 0, false}},
     {"T_Total", "T_Video", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},

    // ---- g_avCycle: A_Cycle = T_Move * V_Cycle ----
    {"avCycle_StepFromMoveAndSpeed",
     {{"T_Move", 4, true}, {"V_Cycle", 0.5, true}},
     {{"T_Move", 4, true}, {"V_Cycle", 0.5, true}, {"A_Cycle", 2, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Total", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "Fps"}},
    {"avCycle_MoveFromStepAndSpeed",
     {{"A_Cycle", 2, true}, {"V_Cycle", 0.5, true}},
     {{"A_Cycle", 2, true}, {"V_Cycle", 0.5, true}, {"T_Move", 4, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Total", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "Fps"}},
    {"avCycle_SpeedFromStepAndMove",
     {{"A_Cycle", 2, true}, {"T_Move", 4, true}},
     {{"A_Cycle", 2, true}, {"T_Move", 4, true}, {"V_Cycle", 0.5, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Total", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "Fps"}},
    {"avCycle_ZeroMoveDivides",
     {{"A_Cycle", 2, true}, {"T_Move", 0, false}},
     {{"A_Cycle", 2, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    {"avCycle_ZeroSpeedDivides",
     {{"A_Cycle", 2, true}, {"V_Cycle", 0, false}},
     {{"A_Cycle", 2, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},

    // ---- g_vidFps: N_Cycles = T_Video * Fps ----
    {"vidFps_CountFromVideoAndFps",
     {{"T_Video", 10, true}, {"Fps", 25, true}},
     {{"T_Video", 10, true}, {"Fps", 25, true}, {"N_Cycles", 250, false}},
     {"T_Total", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "T_Move"}},
    // 0.02 * 25 = 0.5 frames, clamped to 1.
    {"vidFps_CountClampedToOne",
     {{"T_Video", 0.02, true}, {"Fps", 25, true}},
     {{"T_Video", 0.02, true}, {"Fps", 25, true}, {"N_Cycles", 1, false}},
     {"T_Total", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "T_Move"}},
    {"vidFps_VideoFromCountAndFps",
     {{"Fps", 30, true}, {"N_Cycles", 360, true}},
     {{"Fps", 30, true}, {"N_Cycles", 360, true}, {"T_Video", 12, false}},
     {"T_Total", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "T_Move"}},
    {"vidFps_FpsFromCountAndVideo",
     {{"N_Cycles", 300, true}, {"T_Video", 12, true}},
     {{"N_Cycles", 300, true}, {"T_Video", 12, true}, {"Fps", 25, false}},
     {"T_Total", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "T_Move"}},
    {"vidFps_ZeroVideoDivides",
     {{"N_Cycles", 300, true}, {"T_Video", 0, false}},
     {{"N_Cycles", 300, true}},
     {"T_Total", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    {"vidFps_ZeroFpsDivides",
     {{"N_Cycles", 300, true}, {"Fps", 0, false}},
     {{"N_Cycles", 300, true}},
     {"T_Total", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    // A fixed value is never clamped; 0 / Fps is 0 without looking at the zero Fps.
    {"vidFps_ZeroCountIgnoresZeroDivisor",
     {{"N_Cycles", 0, true}, {"Fps", 0, true}},
     {{"N_Cycles", 0, true}, {"Fps", 0, true}, {"T_Video", 0, false}},
     {"T_Total", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "T_Move"}},

    // ---- g_avTotal: A_Total = T_Total * V_Total ----
    {"avTotal_AngleFromTimeAndSpeed",
     {{"T_Total", 360, true}, {"V_Total", 0.25, true}},
     {{"T_Total", 360, true}, {"V_Total", 0.25, true}, {"A_Total", 90, false}},
     {"N_Cycles", "T_Video", "A_Cycle", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"avTotal_TimeFromAngleAndSpeed",
     {{"A_Total", 90, true}, {"V_Total", 0.25, true}},
     {{"A_Total", 90, true}, {"V_Total", 0.25, true}, {"T_Total", 360, false}},
     {"N_Cycles", "T_Video", "A_Cycle", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"avTotal_SpeedFromAngleAndTime",
     {{"A_Total", 90, true}, {"T_Total", 360, true}},
     {{"A_Total", 90, true}, {"T_Total", 360, true}, {"V_Total", 0.25, false}},
     {"N_Cycles", "T_Video", "A_Cycle", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"avTotal_ZeroSpeedDivides",
     {{"A_Total", 90, true}, {"V_Total", 0, false}},
     {{"A_Total", 90, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    {"avTotal_ZeroTimeDivides",
     {{"A_Total", 90, true}, {"T_Total", 0, false}},
     {{"A_Total", 90, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},

    // ---- g_avcEff: A_Cycle = T_Cycle * V_Total ----
    {"avcEff_StepFromPeriodAndSpeed",
     {{"T_Cycle", 10, true}, {"V_Total", 0.25, true}},
     {{"T_Cycle", 10, true}, {"V_Total", 0.25, true}, {"A_Cycle", 2.5, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"avcEff_PeriodFromStepAndSpeed",
     {{"A_Cycle", 2.5, true}, {"V_Total", 0.25, true}},
     {{"A_Cycle", 2.5, true}, {"V_Total", 0.25, true}, {"T_Cycle", 10, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"avcEff_ZeroStepGivesPeriodOne",
     {{"A_Cycle", 0, true}, {"V_Total", 0.25, true}},
     {{"A_Cycle", 0, true}, {"V_Total", 0.25, true}, {"T_Cycle", 1, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // 0.125 / 0.25 = 0.5 s, clamped to 1 s.
    {"avcEff_PeriodClampedToOne",
     {{"A_Cycle", 0.125, true}, {"V_Total", 0.25, true}},
     {{"A_Cycle", 0.125, true}, {"V_Total", 0.25, true}, {"T_Cycle", 1, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"avcEff_ZeroSpeedDivides",
     {{"A_Cycle", 2.5, true}, {"V_Total", 0, false}},
     {{"A_Cycle", 2.5, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    {"avcEff_ZeroPeriodDivides",
     {{"A_Cycle", 2.5, true}, {"T_Cycle", 0, false}},
     {{"A_Cycle", 2.5, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    {"avcEff_SpeedFromStepAndPeriod",
     {{"A_Cycle", 2.5, true}, {"T_Cycle", 10, true}},
     {{"A_Cycle", 2.5, true}, {"T_Cycle", 10, true}, {"V_Total", 0.25, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},

    // ---- g_swings: A_Total = A_Range * N_Swings ----
    {"swings_AngleFromRangeAndCount",
     {{"A_Range", 10, true}, {"N_Swings", 2, true}},
     {{"A_Range", 10, true}, {"N_Swings", 2, true}, {"A_Total", 20, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"swings_RangeFromAngleAndCount",
     {{"A_Total", 90, true}, {"N_Swings", 3, true}},
     {{"A_Total", 90, true}, {"N_Swings", 3, true}, {"A_Range", 30, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"swings_CountFromAngleAndRange",
     {{"A_Total", 90, true}, {"A_Range", 30, true}},
     {{"A_Total", 90, true}, {"A_Range", 30, true}, {"N_Swings", 3, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    // No clamp on the swing count.
    {"swings_ZeroAngleGivesZeroSwings",
     {{"A_Total", 0, true}, {"A_Range", 30, true}},
     {{"A_Total", 0, true}, {"A_Range", 30, true}, {"N_Swings", 0, false}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"swings_ZeroRangeDivides",
     {{"A_Total", 90, true}, {"A_Range", 0, false}},
     {{"A_Total", 90, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    // The failing division writes 1.0 into the fixed N_Swings of the working copy only: the
    // solver keeps the user's 0.
    {"swings_ZeroCountDividesAndKeepsFixedDivisor",
     {{"N_Swings", 0, true}, {"A_Total", 90, false}},
     {{"N_Swings", 0, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range",
      "T_Cycle", "T_Exposure", "T_Settle", "T_Move", "Fps"}},

    // ---- division by zero two steps deep ----
    // N_Swings 2 derives A_Total 20 (g_swings), whose g_avTotal then needs T_Total = 20 / 0: the
    // whole fix fails and A_Total's derivation is lost with it.
    {"deep_DivisionByZeroLosesEverything",
     {{"V_Total", 0, true}, {"A_Range", 10, true}, {"N_Swings", 2, false}},
     {{"V_Total", 0, true}, {"A_Range", 10, true}},
     {"T_Total", "N_Cycles", "T_Video", "A_Total", "A_Cycle", "V_Cycle", "N_Swings", "T_Cycle",
      "T_Exposure", "T_Settle", "T_Move", "Fps"}},

    // A failure on top of derived values: T_Total 1 * 30 = 30 is derived first; V_Total 0.5 then
    // derives A_Total 15 (g_avTotal), whose g_aTC needs A_Cycle = 15 / (1 - 1). The fix fails,
    // A_Total goes with it, and the earlier T_Total stays derived, not fixed.
    {"deep_FailureKeepsEarlierDerivedValues",
     {{"N_Cycles", 1, true}, {"T_Cycle", 30, true}, {"V_Total", 0.5, false}},
     {{"N_Cycles", 1, true}, {"T_Cycle", 30, true}, {"T_Total", 30, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},

    // ---- visiting order decides ----
    // A_Total 90 with T_Total 360 gives V_Total 0.25 (g_avTotal). Fixing N_Cycles 10 visits
    // g_tTC first: T_Cycle = 36, and T_Cycle's own walk reaches g_avcEff before N_Cycles gets to
    // g_aTC: A_Cycle = 36 * 0.25 = 9, not 90 / (10 - 1) = 10. g_aTC is then fully known and
    // skipped: (10 - 1) * 9 = 81 != 90 is accepted silently.
    {"order_DepthFirstWalkDecidesStep",
     {{"T_Total", 360, true}, {"A_Total", 90, true}, {"N_Cycles", 10, true}},
     {{"T_Total", 360, true}, {"A_Total", 90, true}, {"N_Cycles", 10, true},
      {"V_Total", 0.25, false}, {"T_Cycle", 36, false}, {"A_Cycle", 9, false}},
     {"T_Video", "V_Cycle", "A_Range", "N_Swings", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    // The same three values in another order: A_Cycle = 90 / 9 = 10 through g_aTC, then T_Total
    // gives T_Cycle 360 / 10 = 36 and V_Total = 10 / 36 through g_avcEff (not 90 / 360 = 0.25).
    {"order_SameValuesOtherOrder",
     {{"N_Cycles", 10, true}, {"A_Total", 90, true}, {"T_Total", 360, true}},
     {{"T_Total", 360, true}, {"A_Total", 90, true}, {"N_Cycles", 10, true},
      {"A_Cycle", 10, false}, {"T_Cycle", 36, false}, {"V_Total", 10.0 / 36.0, false}},
     {"T_Video", "V_Cycle", "A_Range", "N_Swings", "T_Exposure", "T_Settle", "T_Move", "Fps"}},

    // ---- fixing again, inconsistent values ----
    // T_Total = 11 * 30 = 330; V_Total 0.5 gives A_Total 165 (g_avTotal), then A_Cycle
    // 165 / 10 = 16.5 (g_aTC). Fixing T_Total 3600 replaces 330 and leaves 165 and 16.5 alone.
    {"refix_KnownValueReplacedDerivedKept",
     {{"N_Cycles", 11, true}, {"T_Cycle", 30, true}, {"V_Total", 0.5, true},
      {"T_Total", 3600, true}},
     {{"N_Cycles", 11, true}, {"T_Cycle", 30, true}, {"V_Total", 0.5, true},
      {"T_Total", 3600, true}, {"A_Total", 165, false}, {"A_Cycle", 16.5, false}},
     {"T_Video", "V_Cycle", "A_Range", "N_Swings", "T_Exposure", "T_Settle", "T_Move", "Fps"}},
    // 3600 != 100 * 10, accepted silently.
    {"inconsistent_AllThreeFixed",
     {{"T_Total", 3600, true}, {"N_Cycles", 100, true}, {"T_Cycle", 10, true}},
     {{"T_Total", 3600, true}, {"N_Cycles", 100, true}, {"T_Cycle", 10, true}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},

    // ---- NaN: not 0 for the guard, passes through the clamp ----
    // inf / inf = NaN; the clamp (1 >= NaN is false) keeps it.
    {"nan_ClampKeepsNaN",
     {{"T_Total", kInf, true}, {"N_Cycles", kInf, true}},
     {{"T_Total", kInf, true}, {"N_Cycles", kInf, true}, {"T_Cycle", kNaN, false}},
     {"T_Video", "A_Total", "A_Cycle", "V_Total", "V_Cycle", "A_Range", "N_Swings", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
    {"nan_DivisorIsNotZero",
     {{"A_Total", 90, true}, {"V_Total", kNaN, true}},
     {{"A_Total", 90, true}, {"V_Total", kNaN, true}, {"T_Total", kNaN, false}},
     {"N_Cycles", "T_Video", "A_Cycle", "V_Cycle", "A_Range", "N_Swings", "T_Cycle", "T_Exposure",
      "T_Settle", "T_Move", "Fps"}},
};

class PlanTest : public ::testing::TestWithParam<Plan> {};

TEST_P(PlanTest, FixesGiveExpectedState) {
  const Plan& plan = GetParam();

  // The table row itself must name each parameter exactly once.
  std::multiset<std::string> named;
  for (const auto& k : plan.known) named.insert(k.name);
  for (const auto& u : plan.unknown) named.insert(u);
  ASSERT_EQ(named, std::multiset<std::string>(kAllNames.begin(), kAllNames.end()))
      << "table row does not cover the fourteen parameters once each";

  CParamsSolver s;
  for (const auto& fix : plan.fixes) {
    auto* p = s.GetParam(fix.name);
    ASSERT_NE(p, nullptr) << fix.name;
    const Snapshot before = Take(s);
    EXPECT_EQ(p->SetValue(fix.value), fix.accepted) << "SetValue " << fix.name << " " << fix.value;
    if (!fix.accepted) ExpectSame(before, Take(s), "after failed SetValue " + fix.name);
  }

  for (const auto& k : plan.known) {
    const auto* p = s.GetParam(k.name);
    EXPECT_TRUE(p->known) << k.name << " should be known";
    EXPECT_EQ(p->fixed, k.fixed) << k.name << " fixed flag";
    EXPECT_TRUE(SameValue(k.value, p->value))
        << k.name << ": expected " << k.value << ", actual " << p->value << " (rel. tol. 1e-12)";
  }
  for (const auto& name : plan.unknown) {
    const auto* p = s.GetParam(name);
    EXPECT_FALSE(p->known) << name << " should stay unknown (value " << p->value << ")";
    EXPECT_FALSE(p->fixed) << name << " should not be fixed";
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanTest, ::testing::ValuesIn(kPlans),
                         [](const ::testing::TestParamInfo<Plan>& info) { return info.param.id; });

TEST(ParamsSolver, FreshSolverKnowsNothingAndFindsParametersByExactName) {
  CParamsSolver s;
  for (const auto& n : kAllNames) {
    auto* p = s.GetParam(n);
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(p->name, n);
    EXPECT_EQ(p->owner, &s) << n;
    EXPECT_FALSE(p->known) << n;
    EXPECT_FALSE(p->fixed) << n;
  }
  EXPECT_EQ(s.GetParam("T_Total"), &s.T_Total);
  EXPECT_EQ(s.GetParam("Fps"), &s.Fps);
  EXPECT_EQ(s.GetParam("t_total"), nullptr);
  EXPECT_EQ(s.GetParam("T_TOTAL"), nullptr);
  EXPECT_EQ(s.GetParam("fps"), nullptr);
  EXPECT_EQ(s.GetParam("Fps "), nullptr);
  EXPECT_EQ(s.GetParam(" Fps"), nullptr);
  EXPECT_EQ(s.GetParam("Fp"), nullptr);
  EXPECT_EQ(s.GetParam(""), nullptr);
  EXPECT_EQ(s.GetParam(std::string("Fps\0", 4)), nullptr);  // same bytes, longer
  EXPECT_EQ(s.GetParam("CT_Total"), nullptr);               // the class name is no parameter name
  EXPECT_EQ(s.GetParam("g_tTC"), nullptr);                  // nor is a relation's
}

TEST(ParamsSolver, CopyValuesFromCopiesValuesAndFlagsOnly) {
  CParamsSolver a;
  ASSERT_TRUE(a.T_Total.SetValue(360));
  ASSERT_TRUE(a.A_Total.SetValue(90));  // derives V_Total 0.25

  CParamsSolver b;
  ASSERT_TRUE(b.T_Exposure.SetValue(20));
  ASSERT_TRUE(b.T_Settle.SetValue(2));
  ASSERT_TRUE(b.T_Move.SetValue(3));  // derives T_Cycle 25: all of this must be overwritten

  b.CopyValuesFrom(a);
  ExpectSame(Take(a), Take(b), "copy");
  for (const auto& n : kAllNames) {
    EXPECT_EQ(b.GetParam(n)->owner, &b) << n;
    EXPECT_EQ(b.GetParam(n)->name, n);
  }

  // The copy works on its own: fixing in b leaves a alone.
  const Snapshot aBefore = Take(a);
  ASSERT_TRUE(b.N_Cycles.SetValue(10));  // T_Cycle 36, A_Cycle 9 (see order_DepthFirstWalkDecidesStep)
  EXPECT_TRUE(b.A_Cycle.known);
  EXPECT_TRUE(SameValue(9, b.A_Cycle.value)) << "expected 9, actual " << b.A_Cycle.value;
  ExpectSame(aBefore, Take(a), "source after fixing the copy");

  // Copying from oneself changes nothing.
  const Snapshot bBefore = Take(b);
  b.CopyValuesFrom(b);
  ExpectSame(bBefore, Take(b), "self copy");
}

TEST(ParamsSolver, ComputeWithNullOrForeignRelationChangesNothing) {
  CParamsSolver s, other;
  ASSERT_TRUE(s.N_Cycles.SetValue(120));
  ASSERT_TRUE(s.T_Cycle.SetValue(30));  // T_Total 3600
  const Snapshot before = Take(s);
  EXPECT_TRUE(s.T_Total.Compute(nullptr));
  EXPECT_TRUE(s.T_Total.Compute(&s.g_t4));        // a relation T_Total is not in
  EXPECT_TRUE(s.T_Total.Compute(&other.g_tTC));   // another solver's relation
  EXPECT_TRUE(s.N_Cycles.Compute(&s.g_swings));
  ExpectSame(before, Take(s), "Compute without a relation of its own");
}

// A zero divisor met by Compute itself: it throws std::runtime_error("div by zero") after writing
// the dividend (clamped for N_Cycles and T_Cycle) into its own value and 1.0 into the parameter
// that supplied the divisor; nothing else changes, flags included. SetValue discards these writes
// with its working copy, so they are visible only here.
struct DivByZeroCase {
  std::string id;
  std::string self;
  CParamsSolver::Relation CParamsSolver::*relation;
  std::vector<std::pair<std::string, double>> knownMembers;  // the other members, all known
  std::string supplier;                                      // empty: the divisor is no parameter
  double selfValue;
};

std::ostream& operator<<(std::ostream& os, const DivByZeroCase& c) { return os << c.id; }

const std::vector<DivByZeroCase> kDivByZero = {
    {"T_Total_avTotal", "T_Total", &CParamsSolver::g_avTotal, {{"A_Total", 90}, {"V_Total", 0}},
     "V_Total", 90},
    // 0.5 clamped to 1.
    {"N_Cycles_tTC", "N_Cycles", &CParamsSolver::g_tTC, {{"T_Total", 0.5}, {"T_Cycle", 0}},
     "T_Cycle", 1},
    // A_Total + 1.
    {"N_Cycles_aTC", "N_Cycles", &CParamsSolver::g_aTC, {{"A_Total", 90}, {"A_Cycle", 0}},
     "A_Cycle", 91},
    {"T_Video_vidFps", "T_Video", &CParamsSolver::g_vidFps, {{"N_Cycles", 300}, {"Fps", 0}}, "Fps",
     300},
    // The divisor is N_Cycles - 1: N_Cycles keeps its 1.
    {"A_Cycle_aTC", "A_Cycle", &CParamsSolver::g_aTC, {{"A_Total", 30}, {"N_Cycles", 1}}, "", 30},
    {"V_Total_avTotal", "V_Total", &CParamsSolver::g_avTotal, {{"A_Total", 90}, {"T_Total", 0}},
     "T_Total", 90},
    {"V_Total_avcEff", "V_Total", &CParamsSolver::g_avcEff, {{"A_Cycle", 2.5}, {"T_Cycle", 0}},
     "T_Cycle", 2.5},
    {"V_Cycle_avCycle", "V_Cycle", &CParamsSolver::g_avCycle, {{"A_Cycle", 2}, {"T_Move", 0}},
     "T_Move", 2},
    {"A_Range_swings", "A_Range", &CParamsSolver::g_swings, {{"A_Total", 90}, {"N_Swings", 0}},
     "N_Swings", 90},
    {"N_Swings_swings", "N_Swings", &CParamsSolver::g_swings, {{"A_Total", 90}, {"A_Range", 0}},
     "A_Range", 90},
    {"T_Cycle_tTC", "T_Cycle", &CParamsSolver::g_tTC, {{"T_Total", 3600}, {"N_Cycles", 0}},
     "N_Cycles", 3600},
    // 0.5 clamped to 1.
    {"T_Cycle_avcEff", "T_Cycle", &CParamsSolver::g_avcEff, {{"A_Cycle", 0.5}, {"V_Total", 0}},
     "V_Total", 1},
    {"T_Move_avCycle", "T_Move", &CParamsSolver::g_avCycle, {{"A_Cycle", 2}, {"V_Cycle", 0}},
     "V_Cycle", 2},
    {"Fps_vidFps", "Fps", &CParamsSolver::g_vidFps, {{"N_Cycles", 300}, {"T_Video", 0}}, "T_Video",
     300},
};

class DivByZeroTest : public ::testing::TestWithParam<DivByZeroCase> {};

TEST_P(DivByZeroTest, ComputeWritesDividendAndOneThenThrows) {
  const DivByZeroCase& c = GetParam();
  CParamsSolver s;
  for (const auto& [name, value] : c.knownMembers) {
    s.GetParam(name)->value = value;
    s.GetParam(name)->known = true;
  }
  Snapshot expected = Take(s);
  for (size_t i = 0; i < kAllNames.size(); ++i) {
    if (kAllNames[i] == c.self) expected.values[i] = c.selfValue;
    if (kAllNames[i] == c.supplier) expected.values[i] = 1.0;
  }

  try {
    s.GetParam(c.self)->Compute(&(s.*c.relation));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "div by zero");
  }
  ExpectSame(expected, Take(s), "after Compute");
}

INSTANTIATE_TEST_SUITE_P(Guards, DivByZeroTest, ::testing::ValuesIn(kDivByZero),
                         [](const ::testing::TestParamInfo<DivByZeroCase>& info) {
                           return info.param.id;
                         });

// The forms' recalculation: a fresh solver, the frame rate, then the ticked values, each result
// ignored; a value whose propagation divides by zero is simply not taken and the next ones go on.
TEST(ParamsSolver, RecalculationGoesOnAfterARejectedValue) {
  CParamsSolver s;
  ASSERT_TRUE(s.Fps.SetValue(25));
  ASSERT_TRUE(s.T_Total.SetValue(7200));
  EXPECT_FALSE(s.N_Cycles.SetValue(0));  // T_Cycle = 7200 / 0 -> rejected
  ASSERT_TRUE(s.T_Cycle.SetValue(20));   // N_Cycles 360, T_Video 360 / 25 = 14.4
  EXPECT_FALSE(s.N_Cycles.fixed);
  EXPECT_TRUE(SameValue(360, s.N_Cycles.value)) << "expected 360, actual " << s.N_Cycles.value;
  EXPECT_TRUE(SameValue(14.4, s.T_Video.value)) << "expected 14.4, actual " << s.T_Video.value;
}

}  // namespace
