// The one door between the window and the tracker: opens the link, runs the handshake, holds the
// connected device object, ends the connection, and announces each step through its events.
// After a disconnect it still answers with the device's last status and task record.
// User-interface thread only; its events fire there. A listener that must disconnect (a failed
// read inside ConnectionChanged, say) queues the disconnect with plat::Dispatcher().Enqueue so it
// runs after the event has returned; Disconnect itself is synchronous.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/nullable.h"
#include "core/observer_location.h"
#include "core/stream_comm.h"
#include "services/connection_settings.h"
#include "services/lvm_device.h"
#include "services/task_params.h"

class CLVMConnector : public HV::IConnector {
 public:
  // Read time-out used when the parameters carry none (0 or less).
  static constexpr int32_t kDefaultTimeoutMs = 200;
  static constexpr int32_t kDeviceBaud = 115200;

  // The process-wide connector, built on the first call (on the user-interface thread).
  static CLVMConnector* Instance();

  CLVMConnector() = default;  // the application uses Instance(); tests build their own
  ~CLVMConnector() override;  // deletes a connected device object without ending its session
  CLVMConnector(const CLVMConnector&) = delete;
  CLVMConnector& operator=(const CLVMConnector&) = delete;

  // Fired after a connect and whenever the connected device object fires its StatusChanged;
  // never at a disconnect. A status is held whenever it fires.
  HV::CEventSource<> StatusChanged;

  // When true, a disconnect switches the device's Wi-Fi off instead of marking the disconnection.
  bool wifiOffOnDisconnect = false;

  std::vector<HV::ConnectorEndpoint> GetDefaultEndpoints(bool none) override;
  // Serial: 115200 baud; UDP: port 11880; an empty option map. Any other transport: no value.
  HV::Nullable<HV::ConnectorOptions> PrepareCommParam(HV::StreamCommParam& param) override;
  // Connects over serial (no conversation retries) or UDP (2 retries); does nothing when
  // connected or for another transport. A read time-out of 0 or less means 200 ms.
  void Connect(const HV::StreamCommParam* param, const HV::ConnectorOptions& options) override;
  void Disconnect() override;
  bool IsConnected() override { return device_ != nullptr; }
  std::string GetDeviceName() override;

  CLVMDevice* GetDevice() const { return device_.get(); }
  // The device object's status and task record when connected, else those kept at the last
  // disconnect (empty before the first and after each connect).
  HV::Nullable<DeviceStatus> GetStatus() const;
  HV::Nullable<TaskParams> GetTaskParams() const;

 private:
  std::unique_ptr<CLVMDevice> device_;
  HV::Nullable<DeviceStatus> cachedStatus_;
  HV::Nullable<TaskParams> cachedTask_;
};
