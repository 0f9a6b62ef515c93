// The tracker as the host sees it: motor-controller command language on two axes, the register
// map with its gates and commits, the task engine, the controller clock, point buffer and
// difference stream, and the device's Wi-Fi state. Pure logic: no sockets, no threads, no clock of
// its own. Not thread-safe: the Simulator holds one mutex around every call. Its parts have units
// of their own (register_map.h, task_engine.h, axis_model.h, trail.h); the model dispatches the
// commands to them and decides who drives each axis.
//
// Times: every call that can change state gets the current sim time (the device's own clock) and
// real time (the machine's monotonic clock, for link effects: Wi-Fi grace and hold, restart window,
// retransmission window, header expiry). Library calls without times act at the times of the last
// AdvanceTo/HandleFrame/HandleRawBlock; the caller advances first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tracker_sim {

using Bytes = std::vector<uint8_t>;

enum class Link { Udp, Pty };
enum class Profile { V3_10, V3_9 };

// Values the device reports or works with; all settable for tests.
struct DeviceConstants {
  // 'e' value major << 16 | minor << 8 | board id; none: the profile's (3.10 → 0x030A01,
  // 3.9 → 0x03090A).
  std::optional<uint32_t> version;
  uint32_t stepsPerRevolution = 1452951;   // 'a'
  uint32_t timerFrequency = 100000;        // 'b', Hz
  uint32_t highSpeedRatio = 16;            // 'g'
  uint32_t sValue = 0;                     // 's'
  std::string capabilityDigits = "000000"; // 'q' reply data, 6 upper-case hex digits
  uint64_t tickFrequency = 1000000;        // controller ticks per second (X 0x00)
  double gotoSpeedLowRadS = 0.0093339082818834;    // 128 x sidereal
  double gotoSpeedHighRadS = 0.059341194567807204; // 3.4 degrees per second
  int64_t stopRampMs = 250;                // sim time
  int bufferSlots = 512;                   // point buffer capacity, 1..65535
};

// Windows and holds. Sim time unless marked real.
struct Timings {
  int64_t busy32Ms = 300;             // register 32 reads the started mode this long after a start
  int64_t apply128Ms = 500;           // register 128 reads 1 this long after an apply
  int64_t finishHoldMs = 1000;        // a limited task keeps mode and count this long at its end
  int64_t wifiGraceMs = 5000;         // real: Wi-Fi stays on this long after a start with reg 72 set
  int64_t wifiOffHoldMs = 60000;      // real: silence after 'W' 268; < 0 = until switched back on
  int64_t restartWindowMs = 0;        // real: silence after an apply (0 = none)
  int64_t headerExpiryMs = 5000;      // real: a pending difference header expires
  int64_t retransmissionWindowMs = 5000;  // real: identical 'N' within this is a retransmission
};

struct ModelConfig {
  Profile profile = Profile::V3_10;
  std::string name = "TRACKER-SIM";   // factory access-point SSID, at most 32 bytes
  DeviceConstants constants;
  Timings timings;
};

struct FrameOutcome {
  // Replies in order, each one datagram; empty: no reply. More than one only for the
  // difference-stream free query ('=\r' then the value reply). The replies of a handled frame are
  // due even when that frame itself switched Wi-Fi off ('W' 268, an apply with a restart window).
  std::vector<Bytes> replies;
  // "retransmission", "refused", "ignored" (not a frame: no reply); empty when nothing notable.
  std::string note;
};

enum class Motion { Stopped, Running, Stopping };
enum class Owner { Host, Task, Trail };

struct AxisState {
  double position = 0;           // steps
  bool initialised = false;
  bool gotoMode = false;         // false: slew
  bool highSpeed = false;
  bool backward = false;
  bool south = false;
  uint32_t period = 0;           // 'I'
  uint32_t gotoDistance = 0;     // 'H'
  uint32_t brakeDistance = 0;    // 'M'
  Motion motion = Motion::Stopped;
  double velocity = 0;           // steps per second, signed (host motion only)
  Owner owner = Owner::Host;
  bool reportsRunning = false;   // what 'f' c2 shows
  bool stuck = false;            // fault: keeps reporting running after a stop
  std::optional<bool> featureSwitch;   // 'W' 4 (on) / 5 (off)
  std::optional<char> guideRate;       // 'P'
  std::optional<uint8_t> outputLevel;  // 'V'
  std::optional<bool> outputSwitch;    // 'O'
};

// The task registers as latched at a start.
struct LatchedTask {
  int32_t reg36 = 0;   // step period of axis 1
  uint8_t reg40 = 0;   // direction
  int32_t reg44 = 0;   // exposure, 1/10 s
  uint32_t reg48 = 0;  // frame period (ms on 3.10, s on 3.9)
  int32_t reg52 = 0;   // photo limit
  uint8_t reg56 = 0;   // swing
  uint32_t reg60 = 0;  // swing range, whole degrees
  int32_t reg64 = 0;   // value64
  int32_t reg68 = 0;   // angle per frame, steps
  uint8_t reg72 = 0;   // Wi-Fi off during the run
  uint32_t reg76 = 0;  // start stamp
  uint8_t reg416 = 0;  // dithering (3.10)
  int32_t reg440 = 0;  // dithering range (3.10)
};

enum class TaskPhase { Idle, Running, FinishHold };

struct TaskState {
  TaskPhase phase = TaskPhase::Idle;
  int mode = 0;                  // register 0
  int64_t t0Ms = 0;              // sim time of the start
  double periodS = 0;            // effective frame period
  int64_t count = 0;             // register 16
  int32_t limit = 0;             // reg52 (0 or less: unlimited)
  double startPosition = 0;      // axis 1 at the start
  bool busy = false;             // register 32 inside its busy window
  LatchedTask latched;
  bool everStarted = false;
};

struct TrailPoint {
  int64_t ticks = 0;
  int32_t p1 = 0, p2 = 0;
  int32_t v1 = 0, v2 = 0;
};

enum class TrailRun { None, Points, Stream };

struct TrailState {
  TrailRun run = TrailRun::None;
  std::vector<TrailPoint> points;      // queued absolute points, in time order
  bool streamBegun = false;
  bool streamArmed = false;
  int32_t q0[2] = {0, 0};
  uint32_t intervalUs = 0;
  std::optional<int64_t> startTicks;   // T_s
  size_t queuedDifferences = 0;
  std::optional<uint16_t> pendingCount;   // header waiting for its block
  uint32_t pendingChecksum = 0;
  int capacity = 512;
  int free = 512;
  int64_t ticksNow = 0;
};

struct Counters {
  int connectMarks = 0;       // 108
  int disconnectMarks = 0;    // 112
  int applies = 0;            // 128
  int commits = 0;            // 384
  int starts = 0;
  int stops = 0;
  int retransmissions = 0;
  int forbiddenTimeSettings = 0;
  int wifiOffCommands = 0;    // 'W' 268
  int baudSwitches = 0;
  uint32_t lastBaud = 0;
  int checksumMismatches = 0;
};

enum class WifiOffReason { None, Command, Task, Library, Restart };

struct WifiConfig {             // the applied configuration (registers 136-350)
  uint32_t mode = 2;
  uint32_t security = 3;
  std::string apSsid, apPassword, stationSsid, stationPassword, stationAddress;
};

struct WifiState {
  bool on = true;
  WifiOffReason reason = WifiOffReason::None;
  WifiConfig active;
};

class DeviceModel {
 public:
  explicit DeviceModel(ModelConfig config = {});

  // Brings the model up to now: motion, photo counts, task end, busy windows, finder light,
  // Wi-Fi grace and hold, header expiry. Times never go backwards (earlier times are ignored).
  void AdvanceTo(int64_t simMs, int64_t realMs);

  // One frame, ':' through CR. Advances first. Anything malformed gets a refusal or no reply.
  FrameOutcome HandleFrame(const Bytes& frame, Link link, int64_t simMs, int64_t realMs);
  // > 0 while a difference header waits for its block of that many bytes. A header expires after
  // the header expiry (real time); advance first so that an expired one no longer counts.
  size_t PendingRawBlockBytes() const;
  // The raw difference block (exactly PendingRawBlockBytes() bytes; anything else is ignored).
  FrameOutcome HandleRawBlock(const Bytes& block, Link link, int64_t simMs, int64_t realMs);

  bool WifiOn() const;
  int SelectedRegister() const;

  // Library surface.
  uint8_t peek(uint16_t addr) const;
  uint32_t peekInt(uint16_t addr, int width) const;   // little-endian, width 1..4
  void poke(uint16_t addr, uint8_t v);                // raw store, no side effect
  void pokeInt(uint16_t addr, uint32_t v, int width);
  char writeRegister(uint16_t addr, uint8_t v);       // as an 'N': '=' or the refusal digit
  std::string deviceName() const;
  void setDeviceName(const std::string& name);

  AxisState axis(int digit) const;                    // digit 1 or 2
  void setAxisPosition(int digit, double steps);
  void setAxisInitialised(int digit, bool initialised);
  TaskState task() const;
  TrailState trail() const;
  Counters counters() const;
  WifiState wifi() const;
  bool finderLight() const;
  Profile profile() const;
  int64_t controllerTicks() const;                    // at the last advanced time

  void setWifi(bool on);
  void powerCycle();
  void setProfile(Profile profile);
  void setConstants(const DeviceConstants& constants);
  void setTimings(const Timings& timings);
  // The next `reads` 'n' reads of register 32 or 128 return `value` (reads 0: for ever).
  void holdBusy(uint16_t reg, int reads, uint8_t value = 1);
  void setStuckAxis(int digit, bool stuck);
  void setFullBuffer(bool full);

  ~DeviceModel();
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tracker_sim
