// Register map of the device model: access rules, gates and commits, retransmitted writes, the
// Wi-Fi record and the device name, multi-byte status reads.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/model_fixture.h"

namespace tracker_sim::testing {
namespace {

TEST(ModelRegisters, RoundTrips) {
  struct Case {
    int addr;
    int width;
    int64_t value;
  };
  const Case cases[] = {
      {36, 4, 5930},          {40, 1, 1},     {44, 4, 300},        {48, 4, 30000},
      {52, 4, 0x7FFFFFFF},    {60, 4, 2},     {64, 4, 0},          {68, 4, 0xFFFFF000},
      {76, 4, 0xFFFFFED8},    {132, 4, 3600}, {388, 4, 900},       {392, 4, 60},
      {412, 1, 1},            {416, 1, 1},    {440, 4, 2018},      {500, 1, 0x5A},
      {65535, 1, 0xA5},       {33, 1, 7},
  };
  ModelDriver d;
  for (const Case& c : cases) {
    ASSERT_TRUE(d.WriteInt(c.addr, c.value, c.width)) << c.addr;
    EXPECT_EQ(d.ReadInt(c.addr, c.width), c.value) << "register " << c.addr;
    EXPECT_EQ(d.model.peekInt(static_cast<uint16_t>(c.addr), c.width), static_cast<uint32_t>(c.value));
  }
}

TEST(ModelRegisters, FactoryValues) {
  ModelDriver d;
  EXPECT_EQ(d.ReadInt(132, 4), 600);
  EXPECT_EQ(d.Read(136), 2);
  EXPECT_EQ(d.Read(140), 3);
  EXPECT_EQ(d.ReadInt(388, 4), 1800);
  EXPECT_EQ(d.ReadInt(392, 4), 300);
  EXPECT_EQ(d.model.deviceName(), "TRACKER-SIM");
  EXPECT_EQ(d.Read(176), '1');
  EXPECT_EQ(d.Read(240), 0);
}

TEST(ModelRegisters, ReadOnlyAndCommandRegisters) {
  ModelDriver d;
  for (int addr : {0, 1, 2, 3, 4, 5, 16, 17, 18, 19, 28, 29}) {
    const int before = d.Read(addr);
    EXPECT_EQ(d.Write(addr, 0x42), "!2\r") << "register " << addr;
    EXPECT_EQ(d.Read(addr), before) << "register " << addr;
  }
  // Command registers read 0 before and after their command.
  for (int addr : {96, 100, 108, 112, 384}) {
    EXPECT_EQ(d.Write(addr, 1), "=\r") << addr;
    EXPECT_EQ(d.Read(addr), 0) << addr;
  }
  EXPECT_EQ(d.model.writeRegister(4, 1), '2');
  EXPECT_EQ(d.model.writeRegister(32, 9), '1');
}

// One selected address for all senders; 'n' and 'N' leave it where it is.
TEST(ModelRegisters, SelectionDoesNotAdvance) {
  ModelDriver d;
  ASSERT_EQ(d.Send(":C1C800\r"), "=\r");
  EXPECT_EQ(d.model.SelectedRegister(), 200);
  EXPECT_EQ(d.Send(":N107\r"), "=\r");
  EXPECT_EQ(d.Send(":n1\r"), "=07\r");
  EXPECT_EQ(d.Send(":n1\r"), "=07\r");
  EXPECT_EQ(d.model.SelectedRegister(), 200);
  // Another host's read goes to the same selection, over the other link too.
  EXPECT_EQ(d.Send(":n1\r", Link::Pty), "=07\r");
}

// The host's busy wait: one read, then up to six re-reads 100 ms apart. Answers the reads made
// until the gate read 0, or -1 when it gave up.
int BusyWait(ModelDriver& d, int reg) {
  for (int reads = 1;; ++reads) {
    if (d.Read(reg) == 0) return reads;
    if (reads == 7) return -1;
    d.Advance(100);
  }
}

TEST(ModelRegisters, GatesWithBusyHolds) {
  struct Case {
    int reg;
    int hold;
    int reads;   // -1: the host gives up
  };
  const Case cases[] = {{32, 3, 4}, {32, 7, -1}, {128, 3, 4}, {128, 7, -1}, {32, 0, -1}};
  for (const Case& c : cases) {
    ModelDriver d;
    d.model.holdBusy(static_cast<uint16_t>(c.reg), c.hold, 2);
    EXPECT_EQ(BusyWait(d, c.reg), c.reads) << "register " << c.reg << " hold " << c.hold;
    // Writes act as usual under a hold.
    if (c.reg == 32) {
      EXPECT_EQ(d.Write(32, 1), "=\r");
      EXPECT_EQ(d.model.task().mode, 1);
    }
  }
  // After a hold of n reads, the gate is back to its own value.
  ModelDriver d;
  d.model.holdBusy(128, 2, 1);
  EXPECT_EQ(d.Read(128), 1);
  EXPECT_EQ(d.Read(128), 1);
  EXPECT_EQ(d.Read(128), 0);
}

TEST(ModelRegisters, RunGateBusyWindow) {
  ModelDriver d;
  EXPECT_EQ(d.Read(32), 0);
  ASSERT_EQ(d.Write(32, 2), "=\r");
  EXPECT_EQ(d.Read(32), 2) << "busy right after a start";
  EXPECT_EQ(d.Write(32, 2), "=\r") << "the same mode again: a retried write";
  EXPECT_EQ(d.Write(32, 3), "!2\r") << "another mode inside the window";
  EXPECT_EQ(d.Write(32, 5), "!1\r");
  EXPECT_EQ(d.model.counters().starts, 1);
  d.Advance(299);
  EXPECT_EQ(d.Read(32), 2);
  d.Advance(1);
  EXPECT_EQ(d.Read(32), 0) << "open again while the task runs";
  EXPECT_EQ(d.Read(0), 2);
  ASSERT_EQ(d.Write(32, 3), "=\r") << "a new task replaces the running one";
  EXPECT_EQ(d.model.counters().starts, 2);
  EXPECT_EQ(d.Read(0), 3);
  // A stop is accepted inside the window too.
  ASSERT_TRUE(d.WriteInt(32, 0, 4));
  EXPECT_EQ(d.Read(0), 0);
  EXPECT_EQ(d.Read(32), 0);
  EXPECT_EQ(d.model.counters().stops, 1);
}

// 'K' and 'L' on axis 1 stop a task just as 0 into 32 does: inside the busy window too, the gate
// then reads 0 and another mode starts at once.
TEST(ModelRegisters, EveryStopInsideTheBusyWindowOpensTheGate) {
  for (const char* how : {"write", "K", "L"}) {
    ModelDriver d;
    ASSERT_EQ(d.Write(32, 2), "=\r");
    d.Advance(100);
    if (std::string(how) == "write") ASSERT_TRUE(d.WriteInt(32, 0, 4));
    else ASSERT_EQ(d.Send(std::string(":") + how + "1\r"), "=\r");
    EXPECT_EQ(d.Read(0), 0) << how;
    EXPECT_EQ(d.Read(32), 0) << how;
    EXPECT_EQ(d.Write(32, 3), "=\r") << how;
    EXPECT_EQ(d.Read(0), 3) << how;
    EXPECT_EQ(d.model.counters().starts, 2) << how;
  }
}

// The reply to the start is lost; the host sends the same 'N' again, before and after the busy
// window has closed: one start, not two.
TEST(ModelRegisters, RetransmittedStartStartsOnce) {
  for (int64_t retryAfter : {200, 600, 4900}) {
    ModelDriver d;
    ASSERT_EQ(d.Send(":C12000\r"), "=\r");
    ASSERT_EQ(d.Send(":N101\r"), "=\r");   // this reply is "lost"
    d.Advance(retryAfter);
    EXPECT_EQ(d.Send(":N101\r"), "=\r");
    EXPECT_EQ(d.note, "retransmission");
    EXPECT_EQ(d.model.counters().starts, 1) << "retry after " << retryAfter;
    EXPECT_EQ(d.model.counters().retransmissions, 1);
    EXPECT_EQ(d.model.task().t0Ms, 0) << "the task was not restarted";
  }
  // Outside the window, or with another frame in between, the write acts again.
  ModelDriver d;
  d.Send(":C16C00\r");
  d.Send(":N101\r");
  d.Send(":f2\r");
  d.Send(":N101\r");
  d.AdvanceReal(5001);
  d.Send(":N101\r");
  EXPECT_EQ(d.model.counters().connectMarks, 3);
  EXPECT_EQ(d.model.counters().retransmissions, 0);
}

// A retransmitted write that was refused the first time is refused again, not reported as done.
TEST(ModelRegisters, RetransmittedRefusalStaysRefused) {
  ModelDriver d;
  d.Send(":C10000\r");
  EXPECT_EQ(d.Send(":N105\r"), "!2\r");
  EXPECT_EQ(d.Send(":N105\r"), "!2\r");
  EXPECT_EQ(d.note, "retransmission");
}

// Reading the low byte of a status value snapshots it; 255 turning into 256 between the byte
// reads must not read as 511.
TEST(ModelRegisters, MultiByteStatusSnapshot) {
  ModelDriver d;
  ASSERT_TRUE(d.WriteInt(48, 1000, 4));   // 1 s frames on 3.10
  ASSERT_EQ(d.Write(32, 1), "=\r");
  d.Advance(255500);
  EXPECT_EQ(d.Read(16), 255);
  d.Advance(1000);                         // now 256 photos
  EXPECT_EQ(d.Read(17), 0) << "high byte from the snapshot";
  EXPECT_EQ(d.Read(18), 0);
  EXPECT_EQ(d.ReadInt(16, 4), 256) << "a fresh low-byte read takes a new snapshot";
  EXPECT_EQ(d.model.peekInt(16, 4), 256u);
}

// The host's Wi-Fi write: mode, security, SSID up to its 0 byte, then 1 into 128.
TEST(ModelRegisters, WifiRecordApplyAndName) {
  ModelDriver d;
  ASSERT_EQ(BusyWait(d, 128), 1);
  ASSERT_TRUE(d.WriteInt(136, 2, 4));
  ASSERT_TRUE(d.WriteInt(140, 0, 4));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(d.Write(144 + i, "ABC"[i]), "=\r");
  EXPECT_EQ(d.model.deviceName(), "ABC") << "the SSID is the name at once, before the apply";
  EXPECT_EQ(d.model.wifi().active.apSsid, "TRACKER-SIM");
  ASSERT_EQ(d.Write(128, 1), "=\r");
  EXPECT_EQ(d.model.counters().applies, 1);
  EXPECT_EQ(d.model.wifi().active.apSsid, "ABC");
  EXPECT_EQ(d.model.wifi().active.security, 0u);
  EXPECT_EQ(d.model.wifi().active.apPassword, "12345678") << "the password part was not written";
  EXPECT_EQ(d.Read(128), 1);
  ASSERT_EQ(d.Write(128, 1), "=\r");
  EXPECT_EQ(d.model.counters().applies, 1) << "no second apply while applying";
  d.Advance(500);
  EXPECT_EQ(d.Read(128), 0);
  EXPECT_TRUE(d.model.WifiOn()) << "no restart by default";

  // A 32-character name has no 0 byte; the name stops at register 175.
  d.model.setDeviceName(std::string(40, 'N'));
  EXPECT_EQ(d.model.deviceName(), std::string(32, 'N'));
  EXPECT_EQ(d.Read(176), '1');

  // With a restart window, UDP is silent for it from the apply.
  Timings t;
  t.restartWindowMs = 2000;
  d.model.setTimings(t);
  ASSERT_EQ(d.Write(128, 1), "=\r");
  EXPECT_FALSE(d.model.WifiOn());
  EXPECT_EQ(d.model.wifi().reason, WifiOffReason::Restart);
  d.AdvanceReal(2000);
  EXPECT_TRUE(d.model.WifiOn());
}

TEST(ModelRegisters, CommitAndPowerCycle) {
  ModelDriver d;
  ASSERT_TRUE(d.WriteInt(392, 60, 4));
  ASSERT_EQ(d.Write(384, 1), "=\r");
  ASSERT_TRUE(d.WriteInt(392, 99, 4));   // not committed
  ASSERT_TRUE(d.WriteInt(136, 1, 4));
  d.Send(":F1\r");
  d.Send(":C1C800\r");
  d.Send(":X10B0000000000001000\r");
  d.Advance(1000);
  d.model.powerCycle();
  EXPECT_EQ(d.model.counters().commits, 1);
  EXPECT_EQ(d.model.SelectedRegister(), 0);
  EXPECT_EQ(d.ReadInt(392, 4), 60);
  EXPECT_EQ(d.Read(136), 1) << "other registers keep their values";
  EXPECT_EQ(d.Send(":f1\r"), "=100\r") << "not initialised after a power cycle";
  EXPECT_EQ(d.model.controllerTicks(), 0);
  EXPECT_EQ(d.model.task().mode, 0);

  // With 412 set and committed, the last task starts again.
  ASSERT_TRUE(d.WriteInt(48, 2000, 4));
  ASSERT_EQ(d.Write(32, 4), "=\r");
  ASSERT_EQ(d.Write(412, 1), "=\r");
  ASSERT_EQ(d.Write(384, 1), "=\r");
  ASSERT_TRUE(d.WriteInt(32, 0, 4));
  d.Advance(5000);
  d.model.powerCycle();
  EXPECT_EQ(d.Read(0), 4);
  EXPECT_EQ(d.model.task().t0Ms, d.sim);
  EXPECT_EQ(d.model.counters().starts, 2);
}

TEST(ModelRegisters, FinderLight) {
  ModelDriver d;
  ASSERT_TRUE(d.WriteInt(392, 10, 4));
  ASSERT_EQ(d.Write(96, 1), "=\r");
  EXPECT_TRUE(d.model.finderLight());
  d.Advance(9999);
  EXPECT_TRUE(d.model.finderLight());
  d.Advance(1);
  EXPECT_FALSE(d.model.finderLight()) << "off by itself after register-392 seconds";
  ASSERT_EQ(d.Write(96, 1), "=\r");
  ASSERT_EQ(d.Write(100, 1), "=\r");
  EXPECT_FALSE(d.model.finderLight());
  ASSERT_TRUE(d.WriteInt(392, 0, 4));
  ASSERT_EQ(d.Write(96, 1), "=\r");
  d.Advance(100000000);
  EXPECT_TRUE(d.model.finderLight()) << "0 = stays on";

  ModelConfig cfg;
  cfg.profile = Profile::V3_9;
  ModelDriver old(cfg);
  EXPECT_EQ(old.Write(96, 1), "=\r");
  EXPECT_FALSE(old.model.finderLight()) << "accepted, not switched on board id 10";
}

}  // namespace
}  // namespace tracker_sim::testing
