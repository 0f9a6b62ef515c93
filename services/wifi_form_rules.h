// The Wi-Fi configuration form's rules without its widgets: which characters the edits accept
// (those code page 1252 carries), the security item and its device code, the record read into
// and written from the form's values, and the five checks Apply runs in order. Pure functions;
// any thread. Texts are UTF-8 as the edits hold them.
#pragma once

#include <string>
#include <string_view>

#include "services/device_registers.h"

namespace HV {

// Input limits of the edits, in UTF-16 characters (each fits its record field with its 0 byte).
inline constexpr int kWifiSsidMaxLength = 32;
inline constexpr int kWifiPasswordMaxLength = 63;
inline constexpr int kWifiFixedIpMaxLength = 15;

// Security items: 0 "Open", 1 "WPA PSK", 2 "WPA2 PSK", 3 "WPA/WPA2 PSK".
int WifiSecurityIndex(int32_t code);   // 0 -> 0, 2 -> 1, 3 -> 2, 1 and above 3 -> 3
int32_t WifiSecurityCode(int index);   // 0 -> 0, 1 -> 2, 2 -> 3, 3 and no item (-1) -> 4

// Whether code page 1252 holds the character (NUL never: it would end the field).
bool Cp1252Carries(char32_t c);
// Whether the text is well-formed UTF-8 made only of characters code page 1252 carries.
bool Cp1252Text(std::string_view utf8);
// The text's length in UTF-16 characters (a malformed byte counts as one).
int Utf16Length(std::string_view utf8);

struct WifiFormValues {
  bool station = false;  // swSta on (else swAp on)
  int securityIndex = 0;
  std::string apSsid, apPassword, staSsid, staPassword, staFixedIp;
  bool dhcp = true;
};

// Mode 1 shows the station, any other the access point; DHCP on exactly when no fixed address.
WifiFormValues WifiFormFromRecord(const WifiConfigRecord& record);
// A zeroed record filled from the values: mode 1 or 2, the security code, all four texts
// whatever the mode, the fixed address unless DHCP is on. Texts are converted to code page 1252;
// they are cut to the field only when longer than it (the edits' limits keep them shorter).
WifiConfigRecord WifiRecordFromForm(const WifiFormValues& values);

enum class WifiCheck { None, ApSsid, ApPassword, StaSsid, StaPassword, StaFixedIp };
// Whether one check passes for the values (a check that does not apply passes).
bool WifiCheckPasses(WifiCheck check, const WifiFormValues& values);
// The first failing check in Apply's order, or None.
WifiCheck FirstFailedWifiCheck(const WifiFormValues& values);
// The toast text (an English translation key) of a failed check; empty for None.
const char* WifiCheckMessage(WifiCheck check);

}  // namespace HV
