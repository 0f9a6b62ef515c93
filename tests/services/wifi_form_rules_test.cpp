#include "services/wifi_form_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using HV::WifiCheck;
using HV::WifiFormValues;

TEST(WifiFormRules, SecurityItemsAndCodes) {
  struct Case {
    int32_t code;
    int index;
  };
  for (const Case c : {Case{0, 0}, Case{2, 1}, Case{3, 2}, Case{1, 3}, Case{4, 3}, Case{9, 3},
                       Case{-1, 3}})
    EXPECT_EQ(HV::WifiSecurityIndex(c.code), c.index) << c.code;
  struct Back {
    int index;
    int32_t code;
  };
  for (const Back b : {Back{0, 0}, Back{1, 2}, Back{2, 3}, Back{3, 4}, Back{-1, 4}})
    EXPECT_EQ(HV::WifiSecurityCode(b.index), b.code) << b.index;
}

TEST(WifiFormRules, EditsAcceptOnlyCodePage1252Characters) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"Home-Net 5G", true},
      {"Caf\xC3\xA9 \xC3\xBF", true},            // é ÿ (Latin-1 half)
      {"\xE2\x82\xAC \xE2\x80\x9C\xC5\x93", true},  // € “ œ (the 0x80..0x9F block)
      {"\xC2\x81", true},                         // U+0081: an unassigned byte, kept as itself
      {"\xC4\x80", false},                        // Ā: not in the code page
      {"\xE6\x97\xA5", false},                    // 日
      {"\xF0\x9F\x98\x80", false},                // an emoji
      {"\xC3", false},                            // malformed UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(HV::Cp1252Text(c.text), c.accepted) << c.text;
  EXPECT_FALSE(HV::Cp1252Text(std::string("a\0b", 3))) << "a NUL would end the field";
}

TEST(WifiFormRules, RecordRoundTripWithoutTruncationOrReplacement) {
  // Full-length texts with characters of the upper half: one byte each on the device.
  WifiFormValues v;
  v.station = true;
  v.securityIndex = 2;
  v.apSsid = std::string(31, 'a') + "\xE2\x82\xAC";           // 32 characters ending in €
  v.apPassword = std::string(62, 'p') + "\xC3\xA9";            // 63 characters
  v.staSsid = "Caf\xC3\xA9 \xE2\x80\x9C" + std::string(26, 'x');  // 32
  v.staPassword = std::string(63, 'q');
  v.staFixedIp = "127.168.100.200";
  v.dhcp = false;
  const ::WifiConfigRecord r = HV::WifiRecordFromForm(v);
  EXPECT_EQ(r.mode, 1);
  EXPECT_EQ(r.apSecurity, 3);
  EXPECT_EQ(::WifiText(r.apSsid), std::string(31, 'a') + "\x80");
  EXPECT_EQ(::WifiText(r.staSsid), "Caf\xE9 \x93" + std::string(26, 'x'));
  EXPECT_EQ(::WifiText(r.staFixedIp), "127.168.100.200");
  const WifiFormValues back = HV::WifiFormFromRecord(r);
  EXPECT_EQ(back.apSsid, v.apSsid);
  EXPECT_EQ(back.apPassword, v.apPassword);
  EXPECT_EQ(back.staSsid, v.staSsid);
  EXPECT_EQ(back.staPassword, v.staPassword);
  EXPECT_EQ(back.staFixedIp, v.staFixedIp);
  EXPECT_FALSE(back.dhcp);
  EXPECT_TRUE(back.station);
  for (int len : {HV::Utf16Length(v.apSsid), HV::Utf16Length(v.staSsid)})
    EXPECT_EQ(len, HV::kWifiSsidMaxLength);
}

TEST(WifiFormRules, ModesDhcpAndSecurityReadAndWritten) {
  ::WifiConfigRecord both;
  both.mode = 3;
  both.apSecurity = 1;
  ::SetWifiText(both.staFixedIp, "127.0.0.9");
  WifiFormValues v = HV::WifiFormFromRecord(both);
  EXPECT_FALSE(v.station) << "mode 3 shows the access point";
  EXPECT_EQ(v.securityIndex, 3);
  EXPECT_FALSE(v.dhcp);
  v.dhcp = true;
  v.securityIndex = 0;
  v.apPassword = "kept";
  const ::WifiConfigRecord r = HV::WifiRecordFromForm(v);
  EXPECT_EQ(r.mode, 2) << "written back as the access point";
  EXPECT_EQ(r.apSecurity, 0);
  EXPECT_EQ(::WifiText(r.staFixedIp), "") << "DHCP writes no address";
  EXPECT_EQ(::WifiText(r.apPassword), "kept") << "copied even when open";
  v.securityIndex = -1;
  EXPECT_EQ(HV::WifiRecordFromForm(v).apSecurity, 4) << "no item selected";
}

TEST(WifiFormRules, ChecksInApplyOrder) {
  auto ap = [](std::string ssid, int sec, std::string pass) {
    WifiFormValues v;
    v.apSsid = std::move(ssid), v.securityIndex = sec, v.apPassword = std::move(pass);
    v.staSsid = "", v.staFixedIp = "bad";  // station fields do not count in this mode
    v.dhcp = false;
    return v;
  };
  auto sta = [](std::string ssid, std::string pass, bool dhcp, std::string ip) {
    WifiFormValues v;
    v.station = true, v.staSsid = std::move(ssid), v.staPassword = std::move(pass);
    v.dhcp = dhcp, v.staFixedIp = std::move(ip);
    v.apSsid = "", v.securityIndex = 1;  // access-point fields do not count in this mode
    return v;
  };
  struct Case {
    const char* what;
    WifiFormValues values;
    WifiCheck first;
  };
  const Case cases[] = {
      {"ap ok", ap("Tracker", 1, "12345678"), WifiCheck::None},
      {"ap empty ssid first", ap("", 1, ""), WifiCheck::ApSsid},
      {"ap 7-char password", ap("T", 2, "1234567"), WifiCheck::ApPassword},
      {"ap empty password secured", ap("T", 3, ""), WifiCheck::ApPassword},
      {"ap open ignores password", ap("T", 0, ""), WifiCheck::None},
      {"ap 8 accented chars", ap("T", 1, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), WifiCheck::None},
      {"sta ok dhcp", sta("Home", "", true, "junk"), WifiCheck::None},
      {"sta empty ssid", sta("", "x", true, ""), WifiCheck::StaSsid},
      {"sta 7-char password", sta("H", "1234567", true, ""), WifiCheck::StaPassword},
      {"sta 8-char password", sta("H", "12345678", true, ""), WifiCheck::None},
      {"sta leading zeros", sta("H", "", false, "127.0.0.010"), WifiCheck::None},
      {"sta part above 255", sta("H", "", false, "127.0.0.256"), WifiCheck::StaFixedIp},
      {"sta three parts", sta("H", "", false, "127.0.1"), WifiCheck::StaFixedIp},
      {"sta trailing dot", sta("H", "", false, "127.0.0.1."), WifiCheck::StaFixedIp},
      {"sta empty part", sta("H", "", false, "127..0.1"), WifiCheck::StaFixedIp},
      {"sta sign", sta("H", "", false, "+127.0.0.1"), WifiCheck::StaFixedIp},
  };
  for (const Case& c : cases) EXPECT_EQ(HV::FirstFailedWifiCheck(c.values), c.first) << c.what;
  EXPECT_STREQ(HV::WifiCheckMessage(WifiCheck::StaFixedIp), "Invalid IPv4 IP");
  EXPECT_STREQ(HV::WifiCheckMessage(WifiCheck::ApPassword), "Password must have at least 8 characters");
  EXPECT_STREQ(HV::WifiCheckMessage(WifiCheck::StaSsid), "SSID must have at least 1 character");
}

}  // namespace
