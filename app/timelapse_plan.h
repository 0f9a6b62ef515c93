// The time-lapse forms' plans without their widgets: the exposure-plan solver driven from the
// boxes the user fixes, what every box then shows, the saved "selects" text of the fixed boxes,
// and the task record a plan makes. Plain values and pure functions; UI thread (like the forms).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/task_params.h"

namespace timelapse {

// One box tied to a solver parameter, as the form holds it: whether its fix check box is ticked
// and the box's value converted to the solver's units.
struct BoxInput {
  bool ticked = false;
  double value = 0;
};

// What a box shows after a recalculation.
struct BoxView {
  bool ticked = false;        // the value is the user's (fixed and taken by the solver)
  bool known = false;         // the box shows `value`, opaque; else it is nearly transparent
  double value = 0;           // solver units; meaningful only when known
  bool checkEnabled = false;  // the user may fix or free the value
  bool boxEnabled = false;    // the user may type into the box
};

// --- Regular- and long-exposure time-lapse ---

enum RegLongBox { kRegTotal, kRegVideo, kRegPhotos, kRegPeriod, kRegSwingRange, kRegSpeed, kRegBoxCount };
// Solver parameter of each box, in box order (the order of every loop and of "selects").
inline constexpr std::array<const char*, kRegBoxCount> kRegLongNames = {"T_Total", "T_Video", "N_Cycles",
                                                                        "T_Cycle", "A_Range", "V_Total"};
// Box value times this is the solver's value: hours to seconds, degrees per hour to per second.
inline constexpr std::array<double, kRegBoxCount> kRegLongToSolver = {3600.0, 1, 1, 1, 1, 1 / 3600.0};

struct RegLongInput {
  int fps = 30;
  std::array<BoxInput, kRegBoxCount> boxes;
  double swings = 1;     // the swing-count box
  bool running = false;  // a task of the form's mode runs: nothing may be edited
};

struct RegLongView {
  std::array<BoxView, kRegBoxCount> boxes;
  bool swingRowVisible = false;  // the swing-count row under the swing range
  bool complete = false;         // frame period, angle per frame and speed are all known
  // The frame period the plan's values give, seconds, when it is known: the solver holds a
  // derived period to at least 1 s, and where that made the values disagree this is the least
  // period they ask for.
  double period = 0;
};

RegLongView SolveRegLong(const RegLongInput& in);

// What the record is built from: the controls' values after a recalculation.
struct RegLongFields {
  bool regular = true;
  bool wifiOffOnRun = false;
  bool clockwise = true;
  double period = 0;             // frame-period box, seconds
  bool photosTicked = false;
  bool photosCheckEnabled = true;  // no photo count is determined: unticked means unlimited
  double photos = 0;
  double exposure = 0;           // exposure box (long mode), seconds
  bool swingTicked = false;
  double swings = 1;
  double swingRange = 0;         // degrees
  double speedDph = 0;           // degrees per hour
  // The plan's frame period and speed as the boxes would hold them without their range (a box
  // holds a derived value to its range); the checks run on these. Unset: the boxes' values.
  std::optional<double> planPeriod;
  std::optional<double> planSpeedDph;
};

enum class PlanError {
  None,
  FramePeriodTooShort,  // "Frame period must be at least %s seconds longer than exposure"
  SpeedTooFast,         // "Speed too fast for frame period and exposure"
  TooManyPhotos,        // "Photo count must be at most %s"
};

// The least time between two exposures, seconds.
inline constexpr double kMinGap = 0.5;
// The speed box's maximum, degrees per hour: a plan that needs more is too fast in either mode.
inline constexpr double kMaxSpeedDph = 720;

struct RegLongRecord {
  TaskParams record;
  PlanError error = PlanError::None;
};

RegLongRecord BuildRegLongRecord(const RegLongFields& f);

// --- Astro time-lapse ---

enum AtlBox { kAtlTotal, kAtlVideo, kAtlPhotos, kAtlBoxCount };
inline constexpr std::array<const char*, kAtlBoxCount> kAtlNames = {"T_Total", "T_Video", "N_Cycles"};
inline constexpr std::array<double, kAtlBoxCount> kAtlToSolver = {3600.0, 1, 1};

struct AtlInput {
  int fps = 30;
  double exposure = 0;        // seconds
  double rateRadPerSec = 0;   // the tracking rate
  std::array<BoxInput, kAtlBoxCount> boxes;
  bool running = false;
};

std::array<BoxView, kAtlBoxCount> SolveAtl(const AtlInput& in);

// The value an astro time-lapse box shows: hours for the total time, else the nearest whole number.
double AtlBoxValue(int box, double solverValue);

struct AtlFields {
  bool wifiOffOnRun = false;
  bool northern = true;       // the observer's hemisphere gives the direction
  double rateRadPerSec = 0;
  double exposure = 0;
  bool photosTicked = false;
  bool photosCheckEnabled = true;
  double photos = 0;          // photo-count box
  // The plan's photo count as the box would show it without its range (the box holds a derived
  // count to its range); the check runs on it. Unset: the box's value.
  std::optional<double> planPhotos;
};

// The photo-count box's maximum: a plan that needs more photos would end early.
inline constexpr double kMaxPhotos = 999999;

struct AtlRecord {
  TaskParams record;
  PlanError error = PlanError::None;  // None or TooManyPhotos
};

AtlRecord BuildAtlRecord(const AtlFields& f);

// --- Saved check boxes ---

// The names of the ticked boxes, in order, joined by ";".
std::string BuildSelects(const std::vector<const char*>& names, const std::vector<bool>& ticked);

// Which boxes a saved "selects" text ticks again: on a fresh solver, each named box in the text's
// order is fixed at its value (solver units) unless the names before it already determine it;
// names of no box are skipped. The regular/long form first fixes the swing count when the text
// names the swing range; the astro form first presets a 10 s period at 30 frames per second, so
// at most one of its names takes effect.
std::vector<bool> RestoreRegLongSelects(const std::string& text, const std::array<double, kRegBoxCount>& values,
                                        double swings);
std::vector<bool> RestoreAtlSelects(const std::string& text, const std::array<double, kAtlBoxCount>& values);

// Values of the running task for the regular/long form's boxes.
struct RegLongApplied {
  double hours = 0, videoSeconds = 0, photos = 0, period = 0, swingRange = 0, swings = 1, speedDph = 0;
};
RegLongApplied ApplyRegLongTask(const TaskParams& task, int fps);

// The photo count of a box value, truncated toward zero (kept in the 32-bit range).
int32_t TruncPhotos(double value);

}  // namespace timelapse
