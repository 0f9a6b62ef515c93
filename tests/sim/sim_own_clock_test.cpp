// The simulator's own clock: the host's installed time source (a test's virtual time) reaches none
// of its windows or waits, a virtual clock handed to it drives those windows without real waiting,
// and it outlives whatever time source the test installs around it. Also how it reports I/O
// failures instead of falling silent.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/std/test_time_source.h"
#include "tests/sim/sim_client.h"

namespace tracker_sim {
// Reaches the simulator's I/O thread to make its next poll fail as the system would.
struct SimulatorTestPeer {
  static void FailNextPoll(Simulator& sim, int err) {
    sim.injectedPollError_ = err;
    sim.Wake();
  }
};
}  // namespace tracker_sim

namespace {

using namespace sim_test;
using namespace std::chrono_literals;
using tracker_sim::Config;
using tracker_sim::LogDir;
using tracker_sim::LogEntry;
using tracker_sim::Simulator;

// A difference stream begun and armed at (0, 0) with no start time, a header for two points and
// their block (free count after it: 512 - 2).
const char* const kStreamSetup[] = {":X10700000000000000000003D090\r", ":X10503\r"};
const char kHeader[] = ":X108000200000D3B\r";
const std::string kBlock("\x3A\x0D\x00\x00\x01\x00\x00\x00", 8);

void ArmStream(UdpClient& c, uint16_t port) {
  for (const char* f : kStreamSetup) ASSERT_EQ(c.Exchange(f, port), "=\r") << f;
}

std::function<bool(const LogEntry&)> Received(const std::string& bytes) {
  return [b = B(bytes)](const LogEntry& e) { return e.dir == LogDir::Received && e.bytes == b; };
}

TEST(SimOwnClock, HostTimeRunningAheadExpiresNoWindowOfTheSimulator) {
  plat::ScopedTestTime hostTime;  // the host's virtual time, installed for the whole program
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient c;
  ArmStream(c, sim.udpPort());
  ASSERT_EQ(c.Exchange(kHeader, sim.udpPort()), "=\r");
  hostTime->Advance(60'000);  // far past the header's 5 s
  EXPECT_EQ(c.Exchange(kBlock, sim.udpPort()), "=000001FE\r") << "the header is still pending";

  EXPECT_EQ(c.Exchange(":W10C0100\r", sim.udpPort()), "=\r");
  hostTime->Advance(120'000);  // far past the 60 s Wi-Fi-off hold
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort(), 50), "") << "Wi-Fi is still off";
}

// The host's auto-advancing time ends every timed wait on it after a real millisecond; the
// simulator's wait for its log must still wait for the frame itself.
TEST(SimOwnClock, WaitForLogWaitsForTheFrameWhileHostTimeRunsAhead) {
  plat::ScopedTestTime hostTime;
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient c;
  std::thread late([&] {
    std::this_thread::sleep_for(30ms);
    c.Send(":e1\r", sim.udpPort());
  });
  EXPECT_TRUE(sim.waitForLog(Received(":e1\r"), 5000ms));
  late.join();
  EXPECT_FALSE(sim.waitForLog(Received(":f1\r"), 10ms)) << "nothing matching: the time-out";
}

TEST(SimOwnClock, OwnVirtualClockDrivesSimTimeLogTimesAndLinkWindows) {
  auto clock = std::make_shared<plat::TestTimeSource>(false);  // moves only through Advance
  Config cfg;
  cfg.clock = clock;
  Simulator sim(cfg);
  std::weak_ptr<plat::TestTimeSource> watch = clock;
  clock.reset();  // the simulator holds its clock as long as it needs it
  ASSERT_FALSE(watch.expired());
  plat::TestTimeSource& t = *watch.lock();
  sim.start();
  UdpClient c;

  EXPECT_EQ(sim.simTimeMs(), 0);
  t.Advance(1500);
  EXPECT_EQ(sim.simTimeMs(), 1500) << "automatic sim time at scale 1 follows the clock";
  ASSERT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
  EXPECT_EQ(sim.log().front().realMs, 1500);
  EXPECT_EQ(sim.log().front().simMs, 1500);

  // The Wi-Fi-off hold of 60 s, to the millisecond, with no real waiting.
  ASSERT_EQ(c.Exchange(":W10C0100\r", sim.udpPort()), "=\r");
  t.Advance(59'999);
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort(), 50), "");
  t.Advance(1);
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");

  // The header expiry of 5 s over UDP: a block just inside it is taken, one at it is not a frame.
  ArmStream(c, sim.udpPort());
  ASSERT_EQ(c.Exchange(kHeader, sim.udpPort()), "=\r");
  t.Advance(4999);
  EXPECT_EQ(c.Exchange(kBlock, sim.udpPort()), "=000001FE\r");
  ASSERT_EQ(c.Exchange(kHeader, sim.udpPort()), "=\r");
  t.Advance(5000);
  sim.clearLog();
  c.Send(kBlock, sim.udpPort());
  ASSERT_TRUE(sim.waitForLog(Received(kBlock), 1000ms));
  EXPECT_EQ(sim.log().back().note, "ignored: not a frame");
  EXPECT_EQ(sim.trail().queuedDifferences, 2u);
}

TEST(SimOwnClock, SecondDeviceRunsOnTheSameClock) {
  auto clock = std::make_shared<plat::TestTimeSource>(false);
  Config cfg;
  cfg.clock = clock;
  Simulator sim(cfg);
  Simulator& second = sim.addSecondDevice();
  sim.start();
  clock->Advance(2500);
  EXPECT_EQ(second.simTimeMs(), 2500);
  UdpClient c;
  c.Send(":e1\r", sim.udpPort(), "127.0.0.2");
  ASSERT_TRUE(c.Receive(1000));
  ASSERT_FALSE(second.log().empty());
  EXPECT_EQ(second.log().front().realMs, 2500);
}

// A test's time source may go before the simulator it made: the simulator never read it.
TEST(SimOwnClock, OutlivesTheHostTimeSourceItWasCreatedUnder) {
  auto hostTime = std::make_unique<plat::ScopedTestTime>();
  (*hostTime)->Advance(1'000'000'000);  // far from the machine's steady clock either way
  Simulator sim;
  sim.start();
  const int64_t t0 = sim.simTimeMs();
  (*hostTime)->Advance(3'600'000);
  EXPECT_LT(sim.simTimeMs() - t0, 1000);
  hostTime.reset();
  const int64_t t1 = sim.simTimeMs();
  EXPECT_GE(t1, t0);
  EXPECT_LT(t1 - t0, 1000);
  UdpClient c;
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
}

// What the simulator reported through Config::onIoError, shared with its I/O thread.
struct Reports {
  std::mutex mu;
  std::vector<std::string> texts;
  void Add(const std::string& t) {
    std::lock_guard<std::mutex> lock(mu);
    texts.push_back(t);
  }
  // The reports once there are n, or those made within timeoutMs.
  std::vector<std::string> Wait(size_t n, int timeoutMs = 2000) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (texts.size() >= n || NowMs() > deadline) return texts;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
};

TEST(SimIoErrors, PollFailureIsReportedOnceAndStopStillReturns) {
  Reports reports;
  Config cfg = ManualConfig();
  cfg.onIoError = [&](const std::string& t) { reports.Add(t); };
  Simulator sim(cfg);
  sim.start();
  UdpClient c;
  ASSERT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
  EXPECT_EQ(sim.ioError(), "");
  tracker_sim::SimulatorTestPeer::FailNextPoll(sim, EINVAL);
  const auto texts = reports.Wait(1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("poll"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(std::strerror(EINVAL)), std::string::npos) << texts[0];
  EXPECT_EQ(sim.ioError(), texts[0]);
  sim.stop();
  EXPECT_EQ(reports.Wait(2, 20).size(), 1u) << "reported once";
}

TEST(SimIoErrors, LogFileWriteFailureIsReportedAndServingGoesOn) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  Reports reports;
  Config cfg = ManualConfig();
  cfg.logFile = "/dev/full";  // every write fails: no space left
  cfg.onIoError = [&](const std::string& t) { reports.Add(t); };
  Simulator sim(cfg);
  sim.start();
  UdpClient c;
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
  const auto texts = reports.Wait(1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("/dev/full"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(std::strerror(ENOSPC)), std::string::npos) << texts[0];
  EXPECT_EQ(c.Exchange(":f1\r", sim.udpPort()), "=100\r");
  EXPECT_EQ(sim.log().size(), 4u) << "the frames stay in memory";
  EXPECT_EQ(reports.Wait(2, 20).size(), 1u) << "reported once";
}

}  // namespace
