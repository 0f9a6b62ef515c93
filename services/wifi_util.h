// The host's Wi-Fi queries. This platform cannot tell which Wi-Fi network the computer is on, nor
// open its Wi-Fi settings, so the answers say that nothing is known. Any thread.
#pragma once

#include <string>

inline bool IsWifiAvailable() { return false; }
inline std::string GetWifiSsid() { return {}; }
inline bool CanOpenWifiSettings() { return false; }
inline void OpenWifiSettings() {}
