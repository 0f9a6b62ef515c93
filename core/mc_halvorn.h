// The mount as the motor controller's command channel: commands and their frames, the reply
// reader, result codes, the connect sequence and unit conversions (CProtocolHalvorn), the
// per-axis motion interface (CHalvorn_IAxisProtocol) and slewing. Every command is one
// conversation under the conversation mutex, so any thread may send; the connect sequence runs
// on the connecting thread before any motion task exists. One motion task drives an axis at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/async_task.h"
#include "core/mount.h"
#include "core/nullable.h"
#include "core/stream_comm.h"
#include "core/uart.h"

namespace HV {

// One command before framing. Axis index 0 gives the digit '1', any other index '2'.
struct MotorCommand {
  int32_t axisIndex = 0;
  char letter = 0;
  std::vector<uint8_t> data;  // ASCII, usually upper-case hex; empty for most inquiries
};

// The low 24 bits of value (two's complement for a negative one), least significant byte first,
// each as two upper-case hex digits: always six characters. Bits above the 24th are dropped.
std::vector<uint8_t> EncodeInt24(int32_t value);

// The reply reader: skips bytes before the lead byte '=' or '!', then reads up to and including
// CR, one byte per read, each with the stream's own time-out. At most frameLength + 64 bytes are
// dropped before the lead byte and a reply holds at most 64 bytes; past either limit (the input
// that has arrived is then discarded, so its rest cannot pass for a later reply), or on a read
// that returns nothing, the attempt has no reply (true) and reply is empty. On a serial stream RTS
// is dropped as soon as the lead byte arrives. The reply (lead byte, data, CR) goes to reply.
inline constexpr size_t kMaxReplyBytes = 64;
inline constexpr size_t kMaxNoiseBytesBeyondFrame = 64;
bool ReadMotorReply(IStreamComm& stream, size_t frameLength, std::vector<uint8_t>& reply);

// A motion mode: direction, speed class, slew or goto, and its three-character text
// ("+LS", "-HG", ...). valid marks a cache entry the device has accepted.
struct MotionMode {
  bool forward = true;
  bool highSpeed = false;
  bool gotoMode = false;
  char text[4] = {'+', 'L', 'S', '\0'};
  bool valid = false;
};
MotionMode MakeMotionMode(bool forward, bool highSpeed, bool gotoMode);

class CMC_Halvorn;

// Controller parameters, the connect sequence and unit conversions. The conversions read only
// the stored factors and may be called from any thread once the sequence has finished.
class CProtocolHalvorn final : public CProtocol {
 public:
  static constexpr double kTwoPi = 6.283185307179586;

  explicit CProtocolHalvorn(CMC_Halvorn* owner) : mount(owner) {}

  // The connect sequence.
  int Initialize() override;

  int AngleToSteps(int axis, double radians) const;
  double StepsToAngle(int axis, int steps) const;
  // 0 for a speed of exactly 0 (and for NaN); otherwise speed factor / speed, rounded and
  // saturated to the int range. A negative speed gives a negative period.
  int SpeedToStepPeriod(int axis, double radiansPerSecond) const;
  // 0.0 for a period of 0.
  double StepPeriodToSpeed(int axis, int period) const;

  // A copy of the board version of the axis (empty until read).
  Nullable<int> GetBoardVersion(int axis) const { return boardVersion[CMount::Idx(axis)]; }

  // Filled by the connect sequence; the second axis' factors stay 0 on a single-axis mount.
  Nullable<int> boardVersion[2];
  double stepsPerRadian[2] = {0.0, 0.0};
  double radiansPerStep[2] = {0.0, 0.0};
  double speedFactor[2] = {0.0, 0.0};  // radians per second x step period
  CMC_Halvorn* const mount;
};

// IAxisProtocol on the motor controller.
class CHalvorn_IAxisProtocol final : public IAxisProtocol {
 public:
  CHalvorn_IAxisProtocol(CMC_Halvorn* owner, CProtocolHalvorn* protocolPart)
      : mount(owner), protocol(protocolPart) {}
  ~CHalvorn_IAxisProtocol() override = default;

  int ReadPosition(int axis) override;
  int ReadStatus(int axis) override;
  int SetAxisSpeed(int axis, double radiansPerSecond, CancelCallback& cancel) override;
  int GotoTarget(int axis, double radians) override;
  int StopAxis(int axis) override;
  int StopBothAndWait(CancelCallback& cancel) override;

  CMC_Halvorn* const mount;
  CProtocolHalvorn* const protocol;
};

class CMC_Halvorn : public CUART, public virtual CMount {
 public:
  // Speeds in rad/s.
  static constexpr double kSpeedLimit = 0.059341194567807204;       // 3.4 degrees per second
  static constexpr double kStopThreshold = 7.292115845221407e-08;   // 0.001 x sidereal
  static constexpr double kHighSpeedThreshold = 0.0093339082818834;  // 128 x sidereal
  static constexpr double kGotoHighSpeedRate = 0.046669541409417;    // 640 x sidereal
  static constexpr int kMinStepPeriod = 6;
  static constexpr int kMaxStepPeriod = 0xFFFFFF;  // the widest value 'I' (and 'H') carries
  static constexpr int kStepPeriodCorrection = 3;  // boards 0x010600 and 0x010601
  static constexpr int kDefaultBrakeDistance = 3500;

  CMC_Halvorn();
  ~CMC_Halvorn() override;

  // --- conversation ---
  static std::vector<uint8_t> BuildFrame(const MotorCommand& command);
  // One conversation of the command's frame; reply may be null.
  int Conv(const MotorCommand& command, std::vector<uint8_t>* reply);
  // One conversation of a ready frame: 0 accepted, 4 refused, 100/101 no reply by axis index.
  int HVConv(const std::vector<uint8_t>& frame, int axisIndex, std::vector<uint8_t>* reply);
  // A conversation whose reply carries 2, 4 or 6 hex digits, least significant byte first.
  int Inquire(const MotorCommand& command, int64_t& value);

  // --- command builders ---
  static MotorCommand MakeFeatureCommand(int axisIndex, int value);
  static MotorCommand MakeExtendedCommand(int axisIndex, uint8_t subCommand,
                                          const std::vector<uint8_t>& data);
  static MotorCommand MakeExtendedCommand00(int axisIndex, uint8_t argument);
  static MotorCommand MakeExtendedCommand05(int axisIndex, uint8_t argument);
  static MotorCommand MakeCapabilityCommand(int axisIndex, int value);

  // --- single commands ---
  // 'F' on axis index 0, then on 1 when the first succeeded.
  virtual int InitAxes();
  int SetMotionMode(int axis, const MotionMode& mode);
  int SetGotoDistance(int axis, int steps);
  int SetBrakeDistance(int axis, int steps);
  int StartMotion(int axis);
  int SetStepPeriod(int axis, int period);
  int SwitchBaudRate(unsigned baud);

  // --- connect-sequence inquiries ---
  bool EchoTest();
  int ReadMotorBoardVersion(int axis);
  int ReadCapabilities(int axis, std::pair<bool, bool>* out);
  int ReadStepsPerRevolution(int axis);
  int ReadTimerFrequency(int axis);
  int ReadHighSpeedRatio(int axis);
  int ReadSValue(int axis);
  // Major, minor, board id; throws "Read null Nullable" when never read.
  std::array<uint8_t, 3> GetMotorBoardVersion(int axis) const;

  // Brings the axis into the motion mode the signed speed needs; *speedOnly (when given) tells
  // whether the mode was already right and nothing was sent.
  virtual int Slew(int axis, double radiansPerSecond, CancelCallback cancel, bool* speedOnly);

  // --- CMount ---
  CProtocol* GetProtocol() override { return &protocol; }
  IAxisProtocol* GetAxisProtocol() override { return &axisProtocol; }
  bool SupportsControllerOptions() override { return true; }
  double GetGuideRateError() override;
  // 'E' with the motor steps of the angle; the cached position is not changed.
  int SetAxisPosition(AXISID axis, double radians) override;
  int ApplyFeatureSwitch(AXISID axis) override;
  int ApplyOutputLevel() override;
  int SetOutputSwitch(bool on) override;
  int ApplyGuideRate(AXISID axis) override;
  virtual double AxisToMotorAngle(int axis, double radians) = 0;
  virtual double MotorToAxisAngle(int axis, double radians) = 0;

  // --- motion-mode cache ---
  MotionMode GetMotionModeCache(int axis) const;
  void InvalidateMotionMode(int axis);

  // --- state ---
  std::atomic<bool> ctsIgnore{false};  // the attempt hook does not wait for CTS
  CProtocolHalvorn protocol;
  CHalvorn_IAxisProtocol axisProtocol;
  std::atomic<bool> echoTestSkip{false};
  std::atomic<bool> positionReadsSuspended{false};
  // Written by the connect sequence before any motion task starts; read-only afterwards.
  int32_t timerFrequency[2] = {0, 0};
  int32_t sValue[2] = {0, 0};
  int32_t highSpeedRatio[2] = {0, 0};
  int32_t brakeDistance[2] = {0, 0};
  int32_t gotoHighSpeedThreshold[2] = {0, 0};
  std::atomic<bool> lineEcho{false};
  std::atomic<bool> instantStop{false};

 protected:
  void OnOpen(const StreamCommParam&) override {}
  bool ReadReply(std::vector<uint8_t>& reply) override;

 private:
  mutable std::mutex modeMutex_;  // guards modeCache_; innermost
  MotionMode modeCache_[2];
};

}  // namespace HV
