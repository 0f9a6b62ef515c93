// The shooting-task record the forms fill and the tracker runs, the device's status record, and
// the small pure computations on them: effective frame period, task progress, the astro
// time-lapse period and the speed limit. Plain values and pure functions; any thread.
#pragma once

#include <cstdint>

// Task kinds; as a device state, 0 means idle.
struct TaskMode {
  enum : int32_t {
    Manual = 0,
    Astrophotography = 1,
    RegularTimelapse = 2,
    LongTimelapse = 3,
    AstroTimelapse = 4,
  };
};

// True for the modes 0 to 4; a device may report anything, so callers that index a table by
// mode check this first and show any other value as an unknown mode.
inline bool IsKnownTaskMode(int32_t mode) { return mode >= TaskMode::Manual && mode <= TaskMode::AstroTimelapse; }

// The task record. Angles in degrees, speeds in degrees per second, times in seconds.
struct TaskParams {
  uint32_t startTimeMs = 0;     // host milliseconds (low 32 bits) when started; set by the start
  bool wifiOffOnRun = false;    // the device switches its Wi-Fi off while the task runs
  int32_t mode = TaskMode::Manual;        // a TaskMode
  bool clockwise = false;       // direction of the turn
  double effectivePeriod = 0;   // time per frame including dithering; never sent to the device
  double framePeriod = 0;       // nominal time from one photo to the next
  int32_t photoCount = 0;       // photos to take; 0 = unlimited
  double frameAngle = 0;        // angle turned per frame
  double exposure = 0;          // exposure per photo
  double value64 = 0;           // sent in hundredths; every form leaves it at 0
  double speed = 0;             // speed of the turn
  bool swing = false;           // back-and-forth swing of the time-lapse turn
  double swingRange = 0;        // degrees of one swing; the device gets the whole degrees
  bool dithering = false;       // reaches the device on firmware 3.10 and later only
  double ditherRange = 0;       // dithering range

  bool operator==(const TaskParams&) const = default;
};

// The device's status as last read.
struct DeviceStatus {
  int32_t state = TaskMode::Manual;     // mode of the running task, 0 when idle
  double voltage1 = 0;        // volts
  double voltage2 = 0;        // volts
  int32_t shotsTaken = 0;     // photos taken by the running task
  uint32_t readTimeMs = 0;    // host milliseconds (low 32 bits) when read or last adjusted

  bool operator==(const DeviceStatus&) const = default;
};

// Seconds per frame that the task really takes, dithering included.
double EffectiveFramePeriod(const TaskParams& task);

// Frame period of an astro time-lapse for an exposure (s) at a tracking speed (rad/s).
double AstroTimelapsePeriod(double exposure, double speedRadPerSec);

// The greatest task speed: 750 degrees per hour, in radians per second.
double GetMaxSpeed();

struct TaskProgress {
  uint32_t nowMs = 0;         // host clock when computed (low 32 bits)
  uint32_t startMs = 0;       // task start used
  bool fromStatus = false;    // a device status was given
  int32_t photoLimit = 0;     // the record's photo count; 0 = unlimited
  double period = 0;          // the record's effective period
  int32_t deviceCount = -1;   // photos taken per the status while a task runs; -1 otherwise
  bool unlimited = false;     // photoLimit is 0
  bool finished = false;      // planned time over, or the device took its last photo
  bool countReached = false;  // the device's count equals the photo limit
  double elapsed = 0;         // seconds since the start, >= 0, not above the planned total
  int32_t photosDone = 0;     // whole frames within elapsed
  double fractionTotal = 0;   // elapsed as a part of the planned total; 0 when unlimited
  double fractionFrame = 0;   // part of the current frame that has passed
};

// Progress of a task at the host's current millisecond tick, from the record and, when given,
// the device's last status (null for none). Fills out completely and returns it.
// The time since the start is the difference of the two 32-bit stamps taken as a signed 32-bit
// number, so a task spanning the counter's wrap keeps counting and a start ahead of the clock
// gives 0. A period that is zero or not finite gives no photos done and zero fractions.
TaskProgress& ComputeTaskProgress(TaskProgress& out, const TaskParams& task,
                                  const DeviceStatus* status);
