// The process-wide observer site (longitude positive towards the west, latitude positive north,
// radians; altitude in metres; temperature in degrees Celsius) with its change event, and the
// abstract device connector. The site may be read from any thread and is set on the UI thread;
// the values are guarded by a lock so a reader never sees a half-written site.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/nullable.h"
#include "core/stream_comm.h"

namespace HV {

struct ObserverSite {
  double longitude = 0.0;     // radians, positive towards the west
  double latitude = 0.0;      // radians, positive north
  double altitude = 0.0;      // metres above sea level
  double temperature = 10.0;  // degrees Celsius
};

class CObserverLocation {
 public:
  // The one store, created on first use with the defaults and never destroyed.
  static CObserverLocation* Instance();

  // Fired after every Set, also when nothing changed; listeners run on the setting thread.
  CEventSource<> Changed;

  // Copies all four values into the store, then fires Changed (outside the value lock).
  void Set(const ObserverSite& site);
  // A snapshot of the stored site (callers change a field of the copy and hand it to Set).
  ObserverSite Get() const;

  double GetLongitude() const;
  double GetLatitude() const;
  double GetAltitude() const;
  double GetTemperature() const;

  CObserverLocation(const CObserverLocation&) = delete;
  CObserverLocation& operator=(const CObserverLocation&) = delete;

 private:
  CObserverLocation() = default;

  mutable std::mutex mutex_;  // guards site_ only; never held while Changed fires
  ObserverSite site_;
};

// A named transport endpoint offered for connecting; the entry owns its parameters.
struct ConnectorEndpoint {
  std::string name;
  std::unique_ptr<StreamCommParam> param;
};

using ConnectorOptions = std::map<std::string, std::string>;

// The device connector: connects to and disconnects from a device on the UI thread, with three
// events and a connecting flag. The only implementation lives with the device services.
class IConnector {
 public:
  virtual ~IConnector() = default;

  // true just before a new device becomes current; false just before the current one goes.
  CEventSource<bool> ConnectionChanging;
  // true just after a device became current; false just after it was removed.
  CEventSource<bool> ConnectionChanged;
  // true right after the connecting flag is set; false right after it is cleared.
  CEventSource<bool> ConnectingChanged;

  bool IsConnecting() const { return connecting_; }

  // Endpoints to offer; an empty list when the argument is true. While the list is built the
  // connecting flag is raised (with ConnectingChanged on both edges).
  virtual std::vector<ConnectorEndpoint> GetDefaultEndpoints(bool none) = 0;
  // Adjusts the parameters to what the device needs and returns the options for Connect; no
  // value means the device cannot be reached over that kind of transport.
  virtual Nullable<ConnectorOptions> PrepareCommParam(StreamCommParam& param) = 0;
  // Opens the transport and runs the handshake; the outcome is read with IsConnected.
  virtual void Connect(const StreamCommParam* param, const ConnectorOptions& options) = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() = 0;
  // The connected device's name; empty when none is connected.
  virtual std::string GetDeviceName() = 0;

 protected:
  IConnector() = default;
  // Sets the connecting flag, then fires ConnectingChanged with the new value.
  void SetConnecting(bool connecting) {
    connecting_ = connecting;
    ConnectingChanged.Fire(connecting);
  }

  bool connecting_ = false;
};

}  // namespace HV
