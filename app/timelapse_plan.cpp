#include "app/timelapse_plan.h"

#include <algorithm>
#include <cmath>

#include "core/astro_math.h"
#include "core/trail_points.h"
#include "solver/params_solver.h"

namespace timelapse {

namespace {

// What one parameter of a finished recalculation shows.
BoxView ViewOf(const HV::CParamsSolver::Param& p, bool notRunning) {
  BoxView v;
  v.ticked = p.fixed && p.known;
  v.known = p.known;
  v.value = p.known ? p.value : 0;
  v.checkEnabled = (!p.known || p.fixed) && notRunning;
  v.boxEnabled = p.known && p.fixed && notRunning;
  return v;
}

std::vector<std::string> SplitSelects(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(';', from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

template <size_t N, class Preset>
std::vector<bool> Restore(const std::string& text, const std::array<const char*, N>& names,
                          const std::array<double, N>& values, Preset preset) {
  std::vector<bool> ticked(N, false);
  HV::CParamsSolver solver;
  const std::vector<std::string> parts = SplitSelects(text);
  preset(solver, parts);
  for (const std::string& part : parts) {
    size_t b = 0;
    while (b < N && part != names[b]) ++b;
    if (b == N) continue;
    HV::CParamsSolver::Param* p = solver.GetParam(names[b]);
    if (!p->known || p->fixed) {
      p->SetValue(values[b]);
      ticked[b] = true;
    }
  }
  return ticked;
}

}  // namespace

int32_t TruncPhotos(double value) { return HV::TruncToInt32(value); }

RegLongView SolveRegLong(const RegLongInput& in) {
  HV::CParamsSolver s;
  s.Fps.SetValue(in.fps);
  const BoxInput& swingRange = in.boxes[kRegSwingRange];
  if (swingRange.ticked) s.N_Swings.SetValue(in.swings);
  // A value whose propagation divides by zero is not taken; its box comes out unticked.
  for (size_t i = 0; i < kRegBoxCount; ++i)
    if (in.boxes[i].ticked) s.GetParam(kRegLongNames[i])->SetValue(in.boxes[i].value);
  bool swingRowWanted = true;
  if (swingRange.ticked && swingRange.value == 0) {
    if (!s.A_Total.known) s.A_Total.SetValue(0);
    swingRowWanted = false;
  }
  RegLongView view;
  for (size_t i = 0; i < kRegBoxCount; ++i) view.boxes[i] = ViewOf(*s.GetParam(kRegLongNames[i]), !in.running);
  // A total angle that other values determine leaves no swing range to fix.
  if (!s.A_Range.known && s.A_Total.known) view.boxes[kRegSwingRange].checkEnabled = false;
  view.swingRowVisible = swingRowWanted && view.boxes[kRegSwingRange].ticked;
  view.complete = s.T_Cycle.known && s.A_Cycle.known && s.V_Total.known;
  view.period = s.T_Cycle.value;
  if (s.T_Cycle.known && !s.T_Cycle.fixed) {
    // The relations that may have derived it, unclamped (a zero dividend is no clamp).
    if (s.T_Total.known && s.N_Cycles.known && s.T_Total.value != 0 && s.N_Cycles.value != 0)
      view.period = std::min(view.period, s.T_Total.value / s.N_Cycles.value);
    if (s.A_Cycle.known && s.V_Total.known && s.A_Cycle.value != 0 && s.V_Total.value != 0)
      view.period = std::min(view.period, s.A_Cycle.value / s.V_Total.value);
  }
  return view;
}

RegLongRecord BuildRegLongRecord(const RegLongFields& f) {
  RegLongRecord r;
  TaskParams& out = r.record;
  out.wifiOffOnRun = f.wifiOffOnRun;
  out.mode = f.regular ? TaskMode::RegularTimelapse : TaskMode::LongTimelapse;
  out.clockwise = f.clockwise;
  out.effectivePeriod = f.period;
  out.framePeriod = f.period;
  const double photos = f.photosTicked ? f.photos : (f.photosCheckEnabled ? 0 : f.photos);
  out.photoCount = TruncPhotos(photos);
  const double exposure = f.regular ? 0.5 : f.exposure;
  out.exposure = exposure;
  out.value64 = 0;
  if (f.swingTicked) {
    out.swing = f.swings >= 2.0;
    out.swingRange = out.swing ? f.swingRange : 0;
  } else {
    out.swing = false;
    out.swingRange = 0;
  }
  out.dithering = false;
  const double speed = f.speedDph / 3600;
  out.speed = speed;
  out.frameAngle = f.period * speed;
  const double period = f.planPeriod.value_or(f.period);
  const double planSpeedDph = f.planSpeedDph.value_or(f.speedDph);
  const double gap = period - exposure;
  if (gap < kMinGap)
    r.error = PlanError::FramePeriodTooShort;
  else if (planSpeedDph > kMaxSpeedDph)
    r.error = PlanError::SpeedTooFast;
  else if (!f.regular && period * (planSpeedDph / 3600) / gap > GetMaxSpeed() * HV::kDegPerRad)
    r.error = PlanError::SpeedTooFast;
  return r;
}

std::array<BoxView, kAtlBoxCount> SolveAtl(const AtlInput& in) {
  HV::CParamsSolver s;
  s.Fps.SetValue(in.fps);
  s.T_Cycle.SetValue(AstroTimelapsePeriod(in.exposure, in.rateRadPerSec));
  for (size_t i = 0; i < kAtlBoxCount; ++i)
    if (in.boxes[i].ticked) s.GetParam(kAtlNames[i])->SetValue(in.boxes[i].value);
  std::array<BoxView, kAtlBoxCount> view;
  for (size_t i = 0; i < kAtlBoxCount; ++i) view[i] = ViewOf(*s.GetParam(kAtlNames[i]), !in.running);
  return view;
}

double AtlBoxValue(int box, double solverValue) {
  return box == kAtlTotal ? solverValue / 3600 : HV::RoundToInt(solverValue);
}

AtlRecord BuildAtlRecord(const AtlFields& f) {
  AtlRecord r;
  TaskParams& out = r.record;
  out.wifiOffOnRun = f.wifiOffOnRun;
  out.mode = TaskMode::AstroTimelapse;
  out.clockwise = f.northern;
  const double speedDeg = f.rateRadPerSec * HV::kDegPerRad;
  out.speed = speedDeg;
  out.exposure = f.exposure;
  const double period = AstroTimelapsePeriod(f.exposure, speedDeg / HV::kDegPerRad);
  out.effectivePeriod = period;
  out.framePeriod = period;
  out.photoCount = f.photosTicked || !f.photosCheckEnabled ? TruncPhotos(f.photos) : 0;
  out.frameAngle = speedDeg * period;
  if (f.planPhotos.value_or(f.photos) > kMaxPhotos) r.error = PlanError::TooManyPhotos;
  return r;
}

std::string BuildSelects(const std::vector<const char*>& names, const std::vector<bool>& ticked) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < ticked.size(); ++i) {
    if (!ticked[i]) continue;
    if (!text.empty()) text += ';';
    text += names[i];
  }
  return text;
}

std::vector<bool> RestoreRegLongSelects(const std::string& text, const std::array<double, kRegBoxCount>& values,
                                        double swings) {
  return Restore(text, kRegLongNames, values, [swings](HV::CParamsSolver& s, const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
      if (part == "A_Range") {
        s.N_Swings.SetValue(swings);
        return;
      }
  });
}

std::vector<bool> RestoreAtlSelects(const std::string& text, const std::array<double, kAtlBoxCount>& values) {
  return Restore(text, kAtlNames, values, [](HV::CParamsSolver& s, const std::vector<std::string>&) {
    s.T_Cycle.SetValue(10);
    s.Fps.SetValue(30);
  });
}

RegLongApplied ApplyRegLongTask(const TaskParams& task, int fps) {
  RegLongApplied a;
  const double total = (task.photoCount - 1.0) * task.frameAngle;
  if (task.swing && task.swingRange != 0) {
    a.swingRange = task.swingRange;
    a.swings = std::trunc(total / task.swingRange);
  } else {
    a.swingRange = total;
    a.swings = 1;
  }
  a.videoSeconds = fps != 0 ? task.photoCount / fps : 0;
  a.hours = task.effectivePeriod * task.photoCount / 3600;
  a.photos = task.photoCount;
  a.period = task.effectivePeriod;
  a.speedDph = task.speed * 3600;
  return a;
}

}  // namespace timelapse
