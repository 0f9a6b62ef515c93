// The Wi-Fi configuration record read from and written to the simulated tracker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/rtl_util.h"
#include "tests/services/sim_device_fixture.h"

namespace svc_test {
namespace {

using WifiConfig = SimDevice;

TEST_F(WifiConfig, AccessPointRecordRoundTripsWithAFullSsid) {
  StartSim();
  auto d = Connected();
  WifiConfigRecord w;
  w.mode = WifiMode::AccessPoint;
  w.apSecurity = WifiSecurity::Wpa2Psk;
  const std::string ssid = "0123456789ABCDEFGHIJKLMNOPQRSTU\xE9";  // 32 bytes, one above 127
  SetWifiText(w.apSsid, ssid);
  SetWifiText(w.apPassword, std::string(63, 'k'));
  const int applies = sim_->counters().applies;
  ASSERT_EQ(d->WriteWifiConfig(w), 0);
  EXPECT_EQ(sim_->counters().applies, applies + 1);
  const RegisterTraffic t = Traffic(Frames());
  EXPECT_EQ(t.reads, std::vector<uint16_t>{128});
  EXPECT_EQ(t.writes.back(), (RegisterByte{128, 1}));
  for (const RegisterByte& b : t.writes) EXPECT_TRUE(b.address < 240 || b.address == 128) << b.address;
  EXPECT_EQ(sim_->peek(175), 0xE9);  // the field is full: no terminator on the device

  sim_->advance(1000);  // the apply is over
  WifiConfigRecord r;
  ASSERT_EQ(d->ReadWifiConfig(r), 0);
  EXPECT_EQ(WifiText(r.apSsid), ssid);
  EXPECT_EQ(WifiText(r.apPassword), std::string(63, 'k'));
  EXPECT_EQ(r.mode, WifiMode::AccessPoint);
  EXPECT_EQ(r.apSecurity, WifiSecurity::Wpa2Psk);
  EXPECT_EQ(r.staFixedIp[0], 0);
  EXPECT_EQ(r.spare, 0);
  EXPECT_EQ(r, w);

  std::string name;
  ASSERT_EQ(d->ReadName(name), 0);  // the name is the access-point SSID
  EXPECT_EQ(name, ssid);
}

TEST_F(WifiConfig, StationRecordLeavesTheAccessPointPartAsItWas) {
  StartSim();
  auto d = Connected();
  WifiConfigRecord before;
  ASSERT_EQ(d->ReadWifiConfig(before), 0);

  WifiConfigRecord w = before;
  w.mode = WifiMode::Station;
  SetWifiText(w.staSsid, "home");
  SetWifiText(w.staPassword, "p4ss");
  SetWifiText(w.staFixedIp, "");
  SetWifiText(w.apSsid, "ignored");
  ASSERT_EQ(d->WriteWifiConfig(w), 0);
  for (const RegisterByte& b : Traffic(Frames()).writes)
    EXPECT_TRUE(b.address == 128 || (b.address >= 136 && b.address < 140) || b.address >= 240)
        << b.address;
  sim_->advance(1000);

  WifiConfigRecord r;
  ASSERT_EQ(d->ReadWifiConfig(r), 0);
  EXPECT_EQ(r.mode, WifiMode::Station);
  EXPECT_EQ(WifiText(r.staSsid), "home");
  EXPECT_EQ(WifiText(r.staPassword), "p4ss");
  EXPECT_EQ(WifiText(r.apSsid), WifiText(before.apSsid));
  EXPECT_EQ(WifiText(r.apPassword), WifiText(before.apPassword));
}

TEST_F(WifiConfig, TextsTheWindowConvertsComeBackAsTheyWereTyped) {
  StartSim();
  auto d = Connected();
  const std::string typed = "Caf\u00E9 \u00DFtra\u00DFe \u20AC";  // as the window holds it (UTF-8)
  WifiConfigRecord w;
  w.mode = WifiMode::Both;
  w.apSecurity = WifiSecurity::WpaWpa2Psk;
  SetWifiText(w.apSsid, ToStdString(typed));
  SetWifiText(w.apPassword, ToStdString(typed));
  SetWifiText(w.staSsid, ToStdString(typed));
  SetWifiText(w.staFixedIp, "127.0.0.7");
  EXPECT_EQ(WifiText(w.apSsid).size(), 13u);  // one byte per character on the device
  ASSERT_EQ(d->WriteWifiConfig(w), 0);
  sim_->advance(1000);
  WifiConfigRecord r;
  ASSERT_EQ(d->ReadWifiConfig(r), 0);
  EXPECT_EQ(r, w);
  EXPECT_EQ(ToUnicodeString(WifiText(r.apSsid)), typed);
  EXPECT_EQ(ToUnicodeString(WifiText(r.staSsid)), typed);
  std::string name;
  ASSERT_EQ(d->ReadName(name), 0);
  EXPECT_EQ(ToUnicodeString(name), typed);
}

TEST_F(WifiConfig, ModeAndSecurityAreReadAsOneByte) {
  StartSim();
  auto d = Connected();
  sim_->pokeInt(136, 0x03 | 0x0100, 4);
  sim_->pokeInt(140, 0x04 | 0x0700, 4);
  WifiConfigRecord r;
  ASSERT_EQ(d->ReadWifiConfig(r), 0);
  EXPECT_EQ(r.mode, 3);
  EXPECT_EQ(r.apSecurity, 4);
  const std::vector<uint16_t> reads = Traffic(Frames()).reads;
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads[0], 136);
  EXPECT_EQ(reads[1], 140);
}

TEST_F(WifiConfig, AFailedReadLeavesTheCallersRecord) {
  StartSim();
  auto d = Connected();
  tracker_sim::FaultRule r;
  r.match.letter = 'C';
  r.match.reg = 272;  // the station password
  r.action = tracker_sim::FaultAction::Refuse;
  sim_->addRule(r);
  WifiConfigRecord mine;
  SetWifiText(mine.apSsid, "mine");
  const WifiConfigRecord copy = mine;
  EXPECT_EQ(d->ReadWifiConfig(mine), 4);
  EXPECT_EQ(mine, copy);
}

TEST_F(WifiConfig, AutoOffTimeHasNoCommit) {
  StartSim();
  auto d = Connected();
  const auto counters = sim_->counters();
  ASSERT_EQ(d->WriteWifiTimeout(1200), 0);
  EXPECT_EQ(Traffic(Frames()).writes, (RegisterWrites{{132, 0xB0}, {133, 0x04}, {134, 0}, {135, 0}}));
  EXPECT_EQ(sim_->counters().commits, counters.commits);
  EXPECT_EQ(sim_->counters().applies, counters.applies);
  int seconds = 0;
  ASSERT_EQ(d->ReadWifiTimeout(seconds), 0);
  EXPECT_EQ(seconds, 1200);
}

}  // namespace
}  // namespace svc_test
