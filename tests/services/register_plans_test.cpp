// The write plans of a task start and a Wi-Fi configuration, register by register.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "core/astro_math.h"
#include "services/device_registers.h"

namespace {

using R = DeviceRegister;

// First-axis conversions of a motor with 1452951 steps per turn and a 100 kHz timer.
TaskUnits Units(bool firmware310) {
  const double stepsPerRad = 1452951 / (2 * std::numbers::pi);
  const double speedFactor = 100000 / stepsPerRad;
  TaskUnits u;
  u.firmware310 = firmware310;
  u.angleToSteps = [=](double rad) { return HV::RoundToInt(stepsPerRad * rad); };
  u.stepsToAngle = [=](int32_t steps) { return steps / stepsPerRad; };
  u.speedToStepPeriod = [=](double v) { return v == 0 ? 0 : HV::RoundToInt(speedFactor * (1 / v)); };
  u.stepPeriodToSpeed = [=](int32_t p) { return p == 0 ? 0.0 : (1.0 / p) * speedFactor; };
  return u;
}

// The last value written into each register of a plan, and the order of first writes.
std::map<int, int> Bytes(const RegisterWrites& w) {
  std::map<int, int> m;
  for (const auto& b : w) m[b.address] = b.value;
  return m;
}
uint32_t Value(const std::map<int, int>& m, int reg, int width) {
  uint32_t v = 0;
  for (int k = width - 1; k >= 0; --k) v = v << 8 | static_cast<uint32_t>(m.at(reg + k));
  return v;
}

TEST(TaskStartWrites, UnitsOfEachRegisterByFirmware) {
  TaskParams t;
  t.mode = TaskMode::RegularTimelapse;
  t.framePeriod = 30;
  t.exposure = 0.05;
  t.photoCount = 7;
  t.speed = 1;  // degree per second
  t.frameAngle = 1;
  t.clockwise = true;
  struct Case {
    bool fw310;
    double framePeriod;
    uint32_t reg48;
  } cases[] = {{true, 30, 30000}, {false, 30, 30}, {false, 2.5, 3}, {true, 2.5, 2500}};
  for (const auto& c : cases) {
    t.framePeriod = c.framePeriod;
    auto m = Bytes(TaskStartWrites(t, 1234, Units(c.fw310)));
    EXPECT_EQ(Value(m, R::RegFramePeriod, 4), c.reg48) << c.fw310 << " " << c.framePeriod;
    EXPECT_EQ(Value(m, R::RegExposure, 4), 1u);
    EXPECT_EQ(m.at(R::RegDirection), 0);
    EXPECT_EQ(Value(m, R::RegFrameAngle, 4), 4036u);  // one degree
    EXPECT_EQ(Value(m, R::RegSpeed, 4), 25u);         // 100000 / 4036.5 steps per second
    EXPECT_EQ(Value(m, R::RegStartTime, 4), 1234u);
    EXPECT_EQ(m.count(R::RegDither), c.fw310 ? 1u : 0u);
  }
}

TEST(TaskStartWrites, OrderAndOptionalRegisters) {
  TaskParams t;
  t.mode = TaskMode::Astrophotography;
  t.exposure = 30;
  t.swing = true;
  t.swingRange = 2.9;
  t.dithering = true;
  t.ditherRange = 0.5;
  const RegisterWrites w = TaskStartWrites(t, 0, Units(true));
  std::vector<int> firsts;
  for (const auto& b : w)
    if (firsts.empty() || (b.address != firsts.back() + 1 && b.address != firsts.back() + 2 &&
                           b.address != firsts.back() + 3))
      firsts.push_back(b.address);
  EXPECT_EQ(firsts, (std::vector<int>{72, 48, 64, 60, 56, 40, 36, 44, 52, 68, 416, 440, 76, 32}));
  EXPECT_EQ(w.back(), (RegisterByte{R::RegRunCommand, 1}));
  auto m = Bytes(w);
  EXPECT_EQ(Value(m, R::RegSwingRange, 4), 2u);
  EXPECT_EQ(Value(m, R::RegExposure, 4), 300u);
  EXPECT_EQ(Value(m, R::RegDitherRange, 4), 2018u);
  EXPECT_EQ(m.at(R::RegDirection), 1);

  // No swing: register 60 untouched. Dithering on older firmware: 416 and 440 untouched.
  t.swing = false;
  m = Bytes(TaskStartWrites(t, 0, Units(false)));
  EXPECT_EQ(m.count(R::RegSwingRange), 0u);
  EXPECT_EQ(m.count(R::RegDither), 0u);
  EXPECT_EQ(m.count(R::RegDitherRange), 0u);
  EXPECT_EQ(m.at(R::RegSwing), 0);
}

RegisterWrites Expected(std::initializer_list<std::pair<int, int>> runs) {
  RegisterWrites w;
  for (auto [reg, value] : runs) w.push_back({static_cast<uint16_t>(reg), static_cast<uint8_t>(value)});
  return w;
}

TEST(WifiConfigWrites, AccessPointOpenWritesNoPassword) {
  WifiConfigRecord c;
  c.mode = WifiMode::AccessPoint;
  c.apSecurity = WifiSecurity::Open;
  SetWifiText(c.apSsid, "ABC");
  SetWifiText(c.apPassword, "secret");
  EXPECT_EQ(WifiConfigWrites(c),
            Expected({{136, 2}, {137, 0}, {138, 0}, {139, 0}, {140, 0}, {141, 0}, {142, 0},
                      {143, 0}, {144, 'A'}, {145, 'B'}, {146, 'C'}, {147, 0}, {128, 1}}));
}

TEST(WifiConfigWrites, SecuredAccessPointAndStationParts) {
  WifiConfigRecord c;
  c.mode = WifiMode::AccessPoint;
  c.apSecurity = WifiSecurity::Wpa2Psk;
  SetWifiText(c.apSsid, "");
  SetWifiText(c.apPassword, "pw");
  EXPECT_EQ(WifiConfigWrites(c), Expected({{136, 2}, {137, 0}, {138, 0}, {139, 0}, {140, 3},
                                           {141, 0}, {142, 0}, {143, 0}, {144, 0}, {176, 'p'},
                                           {177, 'w'}, {178, 0}, {128, 1}}));

  c.mode = WifiMode::Station;  // DHCP: the empty address costs one write
  SetWifiText(c.staSsid, "n");
  SetWifiText(c.staPassword, "");
  EXPECT_EQ(WifiConfigWrites(c), Expected({{136, 1}, {137, 0}, {138, 0}, {139, 0}, {240, 'n'},
                                           {241, 0}, {272, 0}, {336, 0}, {128, 1}}));

  c.mode = 7;  // neither part
  EXPECT_EQ(WifiConfigWrites(c), Expected({{136, 7}, {137, 0}, {138, 0}, {139, 0}, {128, 1}}));
}

TEST(WifiConfigWrites, FullFieldsCarryNoTerminator) {
  WifiConfigRecord c;
  c.mode = WifiMode::Both;
  c.apSecurity = WifiSecurity::WpaPsk;
  const std::string ssid(32, 'S'), pw(63, 'p'), ip = "127.168.100.200";
  // Fill the fields completely, terminators included, as a careless caller might.
  std::fill(std::begin(c.apSsid), std::end(c.apSsid), 'S');
  std::fill(std::begin(c.apPassword), std::end(c.apPassword), 'p');
  SetWifiText(c.staFixedIp, ip + "999");
  EXPECT_EQ(WifiText(c.staFixedIp), ip);
  const RegisterWrites w = WifiConfigWrites(c);
  auto m = Bytes(w);
  for (int r = 144; r <= 175; ++r) EXPECT_EQ(m.at(r), 'S');
  for (int r = 176; r <= 238; ++r) EXPECT_EQ(m.at(r), 'p');
  for (int r = 336; r <= 350; ++r) EXPECT_EQ(m.at(r), ip[r - 336]);
  EXPECT_EQ(m.count(176 - 0 + 63), 0u);  // nothing past the password field
  for (const auto& b : w) EXPECT_TRUE(b.address < 351 || b.address == 128) << b.address;
}

}  // namespace
