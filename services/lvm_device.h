// The connected tracker: owns its mount (whose command conversation carries every exchange),
// reaches the device's register map with the 'C' (select), 'n' (read) and 'N' (write) commands,
// and holds the device's name, its last status and its running task's record.
// Register operations run on the user-interface thread only (two conversations per byte are not
// atomic); the mount's axis commands may come from worker threads between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/event.h"
#include "core/nullable.h"
#include "services/device_registers.h"
#include "services/task_params.h"

namespace HV {
class CMountHalvornAz;
}

// The result of a register read: error 0, 4 or 100, and the value when error is 0.
struct RegReadResult {
  int32_t error = 0;
  int32_t value = 0;
};

class CLVMDevice {
 public:
  CLVMDevice();  // builds the mount (single axis, no echo test); opens no stream
  ~CLVMDevice();  // deletes the mount (its motion tasks stop first); sends nothing
  CLVMDevice(const CLVMDevice&) = delete;
  CLVMDevice& operator=(const CLVMDevice&) = delete;

  // Fired after every change this object makes to the status or the task record.
  HV::CEventSource<> StatusChanged;

  HV::CMountHalvornAz* GetMount() const { return mount_.get(); }
  std::string GetName() const { return name_; }
  HV::Nullable<DeviceStatus> GetStatus() const { return status_; }
  HV::Nullable<TaskParams> GetTaskParams() const { return task_; }

  // Every operation below returns 0, 4 (refused or malformed reply, or a gate that stays busy) or
  // 100 (no reply), stops at the first failing conversation, changes nothing in this object and
  // writes no out-parameter unless it returns 0. Bytes already written to the device stay there.

  // Register primitives.
  RegReadResult ReadByte(uint16_t address);
  int WriteByte(uint16_t address, uint8_t value);
  RegReadResult ReadInt(uint16_t address, unsigned count);  // count bytes, little-endian
  int Write32(uint16_t address, int32_t value);
  // Writes the bytes in order, stopping at the first failure.
  int WriteBytes(const RegisterWrites& writes);
  // Reads a text field up to its first 0 byte or its last register; 100 when the monotonic clock
  // (plat::MonoMs) reaches untilMonoMs before the text is complete (looked at before each byte).
  int ReadText(TextField field, std::string& out, int64_t untilMonoMs = INT64_MAX);

  // The connect-time half of a connection on a freshly opened link: the controller's connect
  // sequence, the name, the status, the running task when one runs, then the connected mark.
  int Handshake();

  // The access-point SSID, bytes as stored; untilMonoMs as ReadText.
  int ReadName(std::string& name, int64_t untilMonoMs = INT64_MAX);
  int ReadStatus(DeviceStatus* out);     // out may be null; fires StatusChanged
  int EndSession(bool wifiOff);          // Wi-Fi off, or the host's disconnection mark
  int SendWifiOff(uint8_t n);

  int SetFinderLed(bool on);
  int ReadLedTimeout(int& seconds);
  int WriteLedTimeout(int seconds);
  int ReadPowerTimeout(int& seconds);
  int WritePowerTimeout(int seconds);
  int ReadAutoRunTask(bool& on);
  int WriteAutoRunTask(bool on);

  // Firmware features from the board version the connect sequence stored (throws
  // HV::Exception("Read null Nullable") before one was stored).
  bool SupportsDithering() const;  // firmware 3.10 or later
  bool HasFinderLed() const;       // board id other than 10
  bool HasAutoPowerOff() const;    // board id other than 10
  // The firmware test and the first axis' conversions the task registers are written with.
  TaskUnits GetTaskUnits() const;

  // Starts a task: waits for the run gate, writes the record's registers and finally the mode,
  // which starts it. A mode outside 1 to 4 is refused with 4 before anything is sent. On success
  // the held record carries its start time and the held status shows the new mode.
  int StartTask(const TaskParams& task);
  // Writes 0 into the four run-command registers; on success the held status shows idle.
  int StopTask();
  // Reads the running task's record back (out may be null); holds it and fires StatusChanged.
  int ReadTaskParams(TaskParams* out);

  int ReadWifiConfig(WifiConfigRecord& out);
  int WriteWifiConfig(const WifiConfigRecord& config);
  int ReadWifiTimeout(int& seconds);
  int WriteWifiTimeout(int seconds);

 private:
  int Conv(char letter, const std::vector<uint8_t>& data, std::vector<uint8_t>* reply);
  // Reads a gate register until it holds 0: 0, 4 after the bounded re-reads, or the read's code.
  int WaitGate(uint16_t address);
  int WriteOption(uint16_t address, int32_t value, int width);
  uint32_t NowMs() const;

  std::unique_ptr<HV::CMountHalvornAz> mount_;
  std::string name_;
  HV::Nullable<DeviceStatus> status_;
  HV::Nullable<TaskParams> task_;
};
