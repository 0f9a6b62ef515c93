// The stored connection choice: transport, read time-out, a device address the window shows and
// the serial port, each read from and written to the settings file at every call (a setter writes
// the file at once). UI thread only, as the settings store.
#pragma once

#include <string>
#include <string_view>

class CKVStore;

class CConnectorUtil {
 public:
  // The process-wide instance, created on first use and never destroyed.
  static CConnectorUtil& Instance();

  int GetCommType();           // "cxn.commtype", default 0 (0 network, 1 serial port)
  int GetTimeoutMs();          // "cxn.timeoutms", default 200
  std::string GetIP();         // "cxn.ip", default empty
  std::string GetSerialName(); // "cxn.serialname", default empty
  void SetCommType(int type);
  void SetTimeoutMs(int ms);
  void SetIP(std::string_view ip);
  void SetSerialName(std::string_view name);

 private:
  CConnectorUtil() = default;
};

// CKVStore::GetString and CKVStore::SetString on the caller's store.
std::string KvGetString(CKVStore& store, std::string_view key, std::string_view def);
void KvSetString(CKVStore& store, std::string_view key, std::string_view value);
