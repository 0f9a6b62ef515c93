// Register primitives, name, status, options, session end and feature tests of the device object
// against the simulated tracker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/std/exception.h"
#include "tests/services/sim_device_fixture.h"

namespace svc_test {
namespace {

using tracker_sim::FaultAction;
using tracker_sim::FaultRule;

FaultRule Rule(char letter, std::optional<uint16_t> reg, FaultAction action, int count = 1) {
  FaultRule r;
  r.match.letter = letter;
  r.match.reg = reg;
  r.action = action;
  r.count = count;
  return r;
}

using DeviceRegisters = SimDevice;

TEST_F(DeviceRegisters, ReadByteSelectsThenReadsAndRefusesMalformedReplies) {
  StartSim();
  auto d = Connected();
  sim_->poke(144, 0x5A);
  const RegReadResult ok = d->ReadByte(144);
  EXPECT_EQ(ok.error, 0);
  EXPECT_EQ(ok.value, 90);
  EXPECT_EQ(Frames(), (std::vector<std::string>{":C19000\r", ":n1\r"}));

  for (const std::string bad : {"=5a\r", "=5\r", "=5A0\r", "!0\r"}) {
    FaultRule r = Rule('n', std::nullopt, FaultAction::Replace);
    r.bytes = B(bad);
    const auto id = sim_->addRule(r);
    const RegReadResult res = d->ReadByte(144);
    EXPECT_EQ(res.error, 4) << bad;
    EXPECT_EQ(res.value, 0) << bad;
    sim_->removeRule(id);
  }
}

TEST_F(DeviceRegisters, MultiByteValuesAreLittleEndianAndVoltagesUnsigned) {
  StartSim();
  auto d = Connected();
  sim_->pokeInt(4, 0x1234, 2);
  EXPECT_EQ(d->ReadInt(4, 2).value, 4660);
  EXPECT_EQ(d->ReadInt(4, 0).value, 0);
  sim_->pokeInt(4, 0xFFFF, 2);
  sim_->pokeInt(28, 498, 2);
  sim_->pokeInt(16, 0x01020304, 4);
  DeviceStatus s;
  ASSERT_EQ(d->ReadStatus(&s), 0);
  EXPECT_DOUBLE_EQ(s.voltage1, 655.35);
  EXPECT_DOUBLE_EQ(s.voltage2, 4.98);
  EXPECT_EQ(s.shotsTaken, 0x01020304);
  EXPECT_EQ(s.state, 0);
}

TEST_F(DeviceRegisters, Write32StopsAtTheFirstFailingRegister) {
  StartSim();
  auto d = Connected();
  sim_->addRule(Rule('N', 394, FaultAction::Refuse));
  EXPECT_EQ(d->Write32(392, 600), 4);
  const RegisterTraffic t = Traffic(Frames());
  EXPECT_EQ(t.writes, (RegisterWrites{{392, 0x58}, {393, 0x02}, {394, 0x00}}));
  EXPECT_EQ(sim_->peekInt(392, 2), 600u);
  for (const std::string& f : Frames()) EXPECT_NE(f, ":C18B01\r");  // 395 never selected

  sim_->clearRules();
  ASSERT_EQ(d->Write32(392, -2), 0);
  EXPECT_EQ(sim_->peekInt(392, 4), 0xFFFFFFFEu);
}

TEST_F(DeviceRegisters, OptionsCommitOnlyAfterTheirWriteSucceeded) {
  StartSim();
  auto d = Connected();
  const int commits = sim_->counters().commits;
  sim_->addRule(Rule('N', 393, FaultAction::Refuse));
  EXPECT_EQ(d->WriteLedTimeout(1000), 4);
  EXPECT_EQ(sim_->counters().commits, commits);
  for (const std::string& f : Frames()) EXPECT_NE(f, ":C18001\r");  // 384 never selected
  sim_->clearRules();

  ASSERT_EQ(d->WriteLedTimeout(900), 0);
  ASSERT_EQ(d->WritePowerTimeout(3600), 0);
  ASSERT_EQ(d->WriteAutoRunTask(true), 0);
  EXPECT_EQ(sim_->counters().commits, commits + 3);
  int led = 0, power = 0;
  bool autoRun = false;
  ASSERT_EQ(d->ReadLedTimeout(led), 0);
  ASSERT_EQ(d->ReadPowerTimeout(power), 0);
  ASSERT_EQ(d->ReadAutoRunTask(autoRun), 0);
  EXPECT_EQ(led, 900);
  EXPECT_EQ(power, 3600);
  EXPECT_TRUE(autoRun);

  ASSERT_EQ(d->SetFinderLed(true), 0);
  EXPECT_TRUE(sim_->finderLight());
  ASSERT_EQ(d->SetFinderLed(false), 0);
  EXPECT_FALSE(sim_->finderLight());
}

TEST_F(DeviceRegisters, FailedReadsWriteNoOutParameter) {
  StartSim();
  auto d = Connected(20);
  sim_->addRule(Rule('n', std::nullopt, FaultAction::Refuse, 0));
  int seconds = -7;
  bool on = true;
  std::string name = "kept";
  EXPECT_EQ(d->ReadLedTimeout(seconds), 4);
  EXPECT_EQ(d->ReadPowerTimeout(seconds), 4);
  EXPECT_EQ(d->ReadWifiTimeout(seconds), 4);
  EXPECT_EQ(d->ReadAutoRunTask(on), 4);
  EXPECT_EQ(d->ReadName(name), 4);
  EXPECT_EQ(seconds, -7);
  EXPECT_TRUE(on);
  EXPECT_EQ(name, "kept");

  sim_->clearRules();
  sim_->setWifi(false);  // silent: no reply after all attempts
  RegReadResult r = d->ReadByte(0);
  EXPECT_EQ(r.error, 100);
}

TEST_F(DeviceRegisters, ReadStatusFailureKeepsTheHeldStatusAndFiresNothing) {
  StartSim();
  auto d = Connected();
  int fired = 0;
  d->StatusChanged.AddListener([&] { ++fired; });
  const DeviceStatus before = d->GetStatus().Value();
  sim_->pokeInt(16, 5, 4);
  sim_->addRule(Rule('C', 28, FaultAction::Refuse));  // the third value read
  DeviceStatus out{3, 1, 1, 1, 1};
  EXPECT_EQ(d->ReadStatus(&out), 4);
  EXPECT_EQ(d->GetStatus().Value(), before);
  EXPECT_EQ(out, (DeviceStatus{3, 1, 1, 1, 1}));
  EXPECT_EQ(fired, 0);

  ASSERT_EQ(d->ReadStatus(nullptr), 0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(d->GetStatus().Value().shotsTaken, 5);
  EXPECT_EQ(Traffic(Frames()).reads.size(), 3u + 9);  // the failed try, then a whole status
}

TEST_F(DeviceRegisters, NameIsTheAccessPointSsidUpToItsTerminatorOrFieldEnd) {
  const std::string full(32, 'N');
  StartSim(tracker_sim::Profile::V3_10, full);
  auto d = Open();
  ASSERT_EQ(d->Handshake(), 0);
  EXPECT_EQ(d->GetName(), full);
  std::vector<uint16_t> nameReads;
  for (uint16_t a : Traffic(Received(sim_->log())).reads)
    if (a >= 144 && a < 240) nameReads.push_back(a);
  ASSERT_EQ(nameReads.size(), 32u);
  EXPECT_EQ(nameReads.back(), 175);

  sim_->clearLog();
  sim_->poke(144, 0);
  std::string name = "x";
  ASSERT_EQ(d->ReadName(name), 0);
  EXPECT_EQ(name, "");
  EXPECT_EQ(Traffic(Frames()).reads, std::vector<uint16_t>{144});

  sim_->setDeviceName("Caf\xE9");  // bytes above 127 pass as the device stores them
  ASSERT_EQ(d->ReadName(name), 0);
  EXPECT_EQ(name, "Caf\xE9");
}

TEST_F(DeviceRegisters, EndSessionMarksTheDisconnectionOrSwitchesWifiOff) {
  StartSim();
  auto d = Connected();
  ASSERT_EQ(d->EndSession(false), 0);
  EXPECT_EQ(Frames(), (std::vector<std::string>{":C17000\r", ":N101\r"}));
  EXPECT_EQ(sim_->counters().disconnectMarks, 1);
  sim_->clearLog();
  ASSERT_EQ(d->EndSession(true), 0);
  EXPECT_EQ(Frames(), std::vector<std::string>{":W10C0100\r"});
  EXPECT_EQ(sim_->counters().wifiOffCommands, 1);
  EXPECT_FALSE(sim_->wifi().on);
}

TEST_F(DeviceRegisters, FeatureTestsFollowTheBoardVersion) {
  StartSim(tracker_sim::Profile::V3_10);
  auto d = Connected();
  EXPECT_TRUE(d->SupportsDithering());
  EXPECT_TRUE(d->HasFinderLed());
  EXPECT_TRUE(d->HasAutoPowerOff());

  struct Case {
    uint32_t version;
    bool dithering, led;
  } cases[] = {{0x03090A, false, false}, {0x030A0A, true, false}, {0x040001, true, true},
               {0x030901, false, true}};
  for (const auto& c : cases) {
    tracker_sim::DeviceConstants k;
    k.version = c.version;
    sim_->setConstants(k);
    auto e = Connected();
    EXPECT_EQ(e->SupportsDithering(), c.dithering) << std::hex << c.version;
    EXPECT_EQ(e->HasFinderLed(), c.led) << std::hex << c.version;
    EXPECT_EQ(e->HasAutoPowerOff(), c.led) << std::hex << c.version;
  }

  CLVMDevice fresh;  // no board version read yet
  EXPECT_THROW(fresh.SupportsDithering(), HV::Exception);
}

TEST_F(DeviceRegisters, AGateThatStaysBusyGives4AfterBoundedReReads) {
  StartSim();
  auto d = Connected();
  TaskParams t;
  t.mode = TaskMode::Astrophotography;
  t.framePeriod = 10;
  t.effectivePeriod = 10;

  sim_->holdBusy(32, 3);
  const int64_t slept = time_->SleptMs();
  ASSERT_EQ(d->StartTask(t), 0);
  RegisterTraffic traffic = Traffic(Frames());
  ASSERT_GE(traffic.reads.size(), 4u);
  EXPECT_EQ(std::vector<uint16_t>(traffic.reads.begin(), traffic.reads.begin() + 4),
            std::vector<uint16_t>(4, 32));
  EXPECT_EQ(time_->SleptMs() - slept, 300);

  sim_->advance(1000);
  sim_->holdBusy(32, 0);  // for ever
  sim_->clearLog();
  const int starts = sim_->counters().starts;
  EXPECT_EQ(d->StartTask(t), 4);
  traffic = Traffic(Frames());
  EXPECT_EQ(traffic.reads, std::vector<uint16_t>(7, 32));
  EXPECT_TRUE(traffic.writes.empty());
  EXPECT_EQ(sim_->counters().starts, starts);

  WifiConfigRecord w;
  SetWifiText(w.apSsid, "X");
  sim_->holdBusy(128, 0);
  sim_->clearLog();
  EXPECT_EQ(d->WriteWifiConfig(w), 4);
  traffic = Traffic(Frames());
  EXPECT_EQ(traffic.reads, std::vector<uint16_t>(7, 128));
  EXPECT_TRUE(traffic.writes.empty());
}

}  // namespace
}  // namespace svc_test
