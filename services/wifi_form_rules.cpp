#include "services/wifi_form_rules.h"

#include "platform/std/cp1252.h"
#include "platform/std/utf8.h"
#include "services/astro_format.h"

namespace HV {

int WifiSecurityIndex(int32_t code) {
  switch (code) {
    case WifiSecurity::Open: return 0;
    case WifiSecurity::WpaPsk: return 1;
    case WifiSecurity::Wpa2Psk: return 2;
    default: return 3;  // 1, 4 and every other code: WPA/WPA2
  }
}

int32_t WifiSecurityCode(int index) {
  switch (index) {
    case 0: return WifiSecurity::Open;
    case 1: return WifiSecurity::WpaPsk;
    case 2: return WifiSecurity::Wpa2Psk;
    default: return WifiSecurity::WpaWpa2Psk;
  }
}

bool Cp1252Carries(char32_t c) {
  if (c == 0) return false;
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  for (int b = 0x80; b < 0xA0; ++b)
    if (plat::Cp1252ToCodePoint(static_cast<unsigned char>(b)) == c) return true;
  return false;
}

bool Cp1252Text(std::string_view utf8) {
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t c = plat::DecodeUtf8(utf8, pos);
    if (c == plat::kBadUtf8 || !Cp1252Carries(c)) return false;
  }
  return true;
}

int Utf16Length(std::string_view utf8) {
  int n = 0;
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t c = plat::DecodeUtf8(utf8, pos);
    n += (c != plat::kBadUtf8 && c > 0xFFFF) ? 2 : 1;
  }
  return n;
}

WifiFormValues WifiFormFromRecord(const WifiConfigRecord& record) {
  WifiFormValues v;
  v.station = record.mode == WifiMode::Station;
  v.securityIndex = WifiSecurityIndex(record.apSecurity);
  v.apSsid = plat::Cp1252ToUtf8(WifiText(record.apSsid));
  v.apPassword = plat::Cp1252ToUtf8(WifiText(record.apPassword));
  v.staSsid = plat::Cp1252ToUtf8(WifiText(record.staSsid));
  v.staPassword = plat::Cp1252ToUtf8(WifiText(record.staPassword));
  v.staFixedIp = plat::Cp1252ToUtf8(WifiText(record.staFixedIp));
  v.dhcp = v.staFixedIp.empty();
  return v;
}

WifiConfigRecord WifiRecordFromForm(const WifiFormValues& values) {
  WifiConfigRecord r;
  r.mode = values.station ? WifiMode::Station : WifiMode::AccessPoint;
  r.apSecurity = WifiSecurityCode(values.securityIndex);
  SetWifiText(r.apSsid, plat::Utf8ToCp1252(values.apSsid));
  SetWifiText(r.apPassword, plat::Utf8ToCp1252(values.apPassword));
  SetWifiText(r.staSsid, plat::Utf8ToCp1252(values.staSsid));
  SetWifiText(r.staPassword, plat::Utf8ToCp1252(values.staPassword));
  SetWifiText(r.staFixedIp, values.dhcp ? std::string() : plat::Utf8ToCp1252(values.staFixedIp));
  return r;
}

bool WifiCheckPasses(WifiCheck check, const WifiFormValues& v) {
  switch (check) {
    case WifiCheck::None: return true;
    case WifiCheck::ApSsid: return v.station || !v.apSsid.empty();
    case WifiCheck::ApPassword:
      return v.station || v.securityIndex == 0 || Utf16Length(v.apPassword) >= 8;
    case WifiCheck::StaSsid: return !v.station || !v.staSsid.empty();
    case WifiCheck::StaPassword: {
      const int n = Utf16Length(v.staPassword);
      return !v.station || n == 0 || n >= 8;  // empty: an open network
    }
    case WifiCheck::StaFixedIp: return !v.station || v.dhcp || IsValidIPv4(v.staFixedIp);
  }
  return true;
}

WifiCheck FirstFailedWifiCheck(const WifiFormValues& values) {
  for (WifiCheck c : {WifiCheck::ApSsid, WifiCheck::ApPassword, WifiCheck::StaSsid,
                      WifiCheck::StaPassword, WifiCheck::StaFixedIp})
    if (!WifiCheckPasses(c, values)) return c;
  return WifiCheck::None;
}

const char* WifiCheckMessage(WifiCheck check) {
  switch (check) {
    case WifiCheck::None: return "";
    case WifiCheck::ApSsid:
    case WifiCheck::StaSsid: return "SSID must have at least 1 character";
    case WifiCheck::ApPassword:
    case WifiCheck::StaPassword: return "Password must have at least 8 characters";
    case WifiCheck::StaFixedIp: return "Invalid IPv4 IP";
  }
  return "";
}

}  // namespace HV
