// LAN discovery: the answer check, the bounded reply lists, turning replies into found devices,
// the name read's link parameters, and whole searches inside the private network namespace
// against two in-process simulators (the primary on 0.0.0.0 and the tracker port, a second
// device on 127.0.0.2) with invalid and hostile answers. Searches wait in real time: three
// passes of 100 ms per local address.
#include "services/lan_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/std/debug_output.h"
#include "platform/std/socket_ipv4.h"
#include "platform/std/test_time_source.h"
#include "platform/std/time_source.h"
#include "services/lan_discovery_testing.h"
#include "services/settings_folder.h"
#include "tests/sim/sim_client.h"

namespace HV {
namespace {

using sim_test::B;

const std::string kUnexpected = "Broadcast: unexpected response from ";

std::vector<uint8_t> V(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

ConnectionSettings NetworkSettings() {
  ConnectionSettings s;
  s.commType = kCommNetwork;
  s.resends = 2;
  s.timeoutMs = 200;
  return s;
}

size_t CountLines(const plat::ScopedDebugCapture& capture, const std::string& line) {
  const auto lines = capture.Lines();
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(DiscoveryAnswer, ValidOnlyAsEqualsSixUpperHexDigitsAndCr) {
  struct Case {
    std::string bytes;
    bool valid;
    uint32_t version;
  };
  const Case cases[] = {
      {"=030A01\r", true, 0x030A01},
      {"=000102\r", true, 258},  // first pair most significant
      {"=FFFFFF\r", true, 0xFFFFFF},
      {"=0a1b2c\r", false, 0},     // lower-case digits
      {"=030A01\r\n", false, 0},   // 9 bytes
      {"!030A01\r", false, 0},     // refusal lead byte
      {":030A01\r", false, 0},     // wrong lead byte
      {"=030A0\r", false, 0},      // 7 bytes
      {"=00010G\r", false, 0},     // not hex
      {"=030A01\n", false, 0},     // no CR at the end
      {"=030A\r01", false, 0},
      {"= 30A01\r", false, 0},
      {"=+30A01\r", false, 0},
      {"=-30A01\r", false, 0},
      {std::string("=03\0A01\r", 8), false, 0},
      {"", false, 0},
      {"=", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t version = 12345;
    EXPECT_EQ(ParseDiscoveryAnswer(V(c.bytes), &version), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(version, c.valid ? c.version : 12345u) << testing::PrintToString(c.bytes);
  }
}

TEST(DiscoveryReplies, ListKeepsNineBytesOfADatagramAndAtMost256Replies) {
  BroadcastReplyList list;
  const std::string longAnswer = "=030A01\r" + std::string(1500, 'x');
  OnBroadcastReply(list, reinterpret_cast<const uint8_t*>(longAnswer.data()), longAnswer.size(),
                   "127.0.0.3");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].bytes, V("=030A01\rx"));
  EXPECT_EQ(list[0].peerIp, "127.0.0.3");
  EXPECT_FALSE(ParseDiscoveryAnswer(list[0].bytes, nullptr));  // so it is logged, not taken

  const std::string answer = "=030A01\r";
  for (int i = 0; i < 1000; ++i)
    OnBroadcastReply(list, reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), "127.0.0.4");
  EXPECT_EQ(list.size(), kMaxRepliesPerAddress);
  EXPECT_EQ(list.back().bytes, V(answer));
}

TEST(DiscoveryCollect, FirstValidAnswerPerAddressWinsAndInvalidOnesAreLogged) {
  const std::vector<BroadcastReplyList> lists = {
      {
          {V("=0a1b2c\r"), "127.0.0.2"},    // invalid first ...
          {V("=030A01\r"), "127.0.0.1"},
          {V("=030A01\r"), "127.0.0.1"},    // the same device again
          {V("=000102\r"), "127.0.0.2"},    // ... does not keep .2 from being listed
          {V("=000103\r"), "127.0.0.2"},    // a later valid answer of .2 is skipped
          {V("!030A01\r"), "127.0.0.1"},
      },
      {
          {V("=0F0F0F\r"), "127.0.0.1"},    // also reached from the second address: skipped
          {V("=030A01\r\n"), "127.0.0.5"},
          {V("=111111\r"), "127.0.0.6"},
      },
  };
  std::vector<std::string> asked;
  const FoundDeviceNameCallback names = [&](const ConnectionSettings& s, uint32_t version, int64_t) {
    EXPECT_EQ(s.commType, kCommNetwork);
    EXPECT_EQ(s.resends, 2);
    EXPECT_EQ(s.timeoutMs, 200);
    asked.push_back(s.ip + "/" + std::to_string(version));
    return "dev-" + s.ip;
  };
  plat::ScopedDebugCapture capture;
  const std::vector<FoundDevice> found = CollectFoundDevices(lists, NetworkSettings(), names);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].ip, "127.0.0.1");
  EXPECT_EQ(found[0].version, 0x030A01u);
  EXPECT_EQ(found[0].name, "dev-127.0.0.1");
  EXPECT_EQ(found[1].ip, "127.0.0.2");
  EXPECT_EQ(found[1].version, 258u);
  EXPECT_EQ(found[2].ip, "127.0.0.6");
  EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1/199169", "127.0.0.2/258", "127.0.0.6/1118481"}));
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{kUnexpected + "127.0.0.2", kUnexpected + "127.0.0.1",
                                                       kUnexpected + "127.0.0.5"}));
}

TEST(DiscoveryCollect, WithoutACallbackNamesStayEmpty) {
  const std::vector<BroadcastReplyList> lists = {{{V("=030A01\r"), "127.0.0.1"}}};
  const auto found = CollectFoundDevices(lists, NetworkSettings(), nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "");
}

TEST(DiscoveryCollect, AtMost32DevicesAreListed) {
  BroadcastReplyList list;
  for (int i = 1; i <= 40; ++i) list.push_back({V("=000001\r"), "127.0.1." + std::to_string(i)});
  int names = 0;
  const auto found = CollectFoundDevices({list}, NetworkSettings(), [&](const ConnectionSettings&, uint32_t, int64_t) {
    ++names;
    return std::string("x");
  });
  ASSERT_EQ(found.size(), kMaxFoundDevices);
  EXPECT_EQ(found.back().ip, "127.0.1.32");
  EXPECT_EQ(names, 32);  // no name is read for a device that is not listed
}

// Reads that take 1.2 s each: the first three start before the shared deadline and keep their
// names; the later devices are listed with none and nobody asks them.
TEST(DiscoveryCollect, NameReadsShareOneDeadlineAfterWhichNoNameIsRead) {
  plat::ScopedTestTime time;
  BroadcastReplyList list;
  for (int i = 1; i <= 5; ++i) list.push_back({V("=000001\r"), "127.0.1." + std::to_string(i)});
  const int64_t start = time->MonoMs();
  std::vector<int64_t> deadlines;
  const auto found =
      CollectFoundDevices({list}, NetworkSettings(), [&](const ConnectionSettings& s, uint32_t, int64_t until) {
        deadlines.push_back(until);
        time->Advance(1200);
        return "dev-" + s.ip;
      });
  ASSERT_EQ(found.size(), 5u);
  std::vector<std::string> names;
  for (const FoundDevice& d : found) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dev-127.0.1.1", "dev-127.0.1.2", "dev-127.0.1.3", "", ""}));
  EXPECT_EQ(deadlines, std::vector<int64_t>(3, start + kNameReadsBudgetMs));
}

TEST(DiscoveryLocalAddresses, LoopbackIsListed) {
  const auto addresses = GetLocalAddresses();
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

// The name read's link parameters, seen through the device-name reader it hands them to.
TEST(DiscoveryNameRead, UdpParametersAndTimeOutFallback) {
  struct Seen {
    std::string host;
    uint16_t port = 0;
    int timeoutMs = 0;
    int retries = 0;
    int64_t untilMonoMs = 0;
  };
  std::vector<Seen> seen;
  SetDeviceNameReader([&](const UDPStreamCommParam& p, int retries, int64_t untilMonoMs) {
    seen.push_back({p.host, p.port, p.timeoutMs, retries, untilMonoMs});
    return std::string("Caf\xE9");  // 8-bit text, code page 1252
  });
  struct Case {
    int stored;
    int used;
  };
  const Case cases[] = {{150, 150}, {1, 1}, {0, kNameReadFallbackTimeoutMs}, {-5, kNameReadFallbackTimeoutMs}};
  for (const Case& c : cases) {
    ConnectionSettings s = NetworkSettings();
    s.ip = "127.0.0.9";
    s.timeoutMs = c.stored;
    EXPECT_EQ(ReadFoundDeviceName(s, 7, 123456), "Caf\u00E9");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().host, "127.0.0.9");
    EXPECT_EQ(seen.back().port, 11880);
    EXPECT_EQ(seen.back().timeoutMs, c.used) << "stored " << c.stored;
    EXPECT_EQ(seen.back().retries, 2);
    EXPECT_EQ(seen.back().untilMonoMs, 123456);
  }
  SetDeviceNameReader(nullptr);
}

// --- Whole searches inside the namespace ------------------------------------------------------

int CountReceived(const tracker_sim::Simulator& sim, char letter) {
  int n = 0;
  for (const auto& e : sim.log())
    if (e.dir == tracker_sim::LogDir::Received && e.bytes.size() > 1 && e.bytes[1] == letter) ++n;
  return n;
}

// The real clocks, except that the monotonic one can be moved ahead of real time: a test lets a
// device that answers in milliseconds stand for one that takes seconds.
class RealTimeMovedAhead final : public plat::ITimeSource {
 public:
  int64_t WallMs() override { return plat::RealTimeSource().WallMs(); }
  int64_t MonoMs() override { return plat::RealTimeSource().MonoMs() + ahead_.load(); }
  void Sleep(int64_t ms) override { plat::RealTimeSource().Sleep(ms); }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& pred) override {
    return plat::RealTimeSource().WaitFor(cv, lock, ms, pred);
  }
  void MoveAhead(int64_t ms) { ahead_ += ms; }

 private:
  std::atomic<int64_t> ahead_{0};
};

tracker_sim::Config PrimaryConfig() {
  tracker_sim::Config c = sim_test::ManualConfig();
  c.bindAddress = "0.0.0.0";
  c.udpPort = kDeviceUdpPort;  // the search always broadcasts to the tracker port
  return c;
}

tracker_sim::Config SecondConfig() {
  tracker_sim::Config c = sim_test::ManualConfig();
  c.bindAddress = "127.0.0.2";
  c.profile = tracker_sim::Profile::V3_9;
  c.name = "SECOND";
  return c;
}

class DiscoverySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A broadcast outside the private namespace could leave the machine.
    if (!sim_test::OnlyLoopbackIsUp()) GTEST_FAIL() << "refusing to broadcast: run this suite inside scripts/netns.sh";
  }
  void TearDown() override {
    discovery_testing::SetLocalAddressSource(nullptr);
    discovery_testing::SetBroadcastFault(nullptr);
  }
  static void Start(tracker_sim::Simulator& sim) {
    ASSERT_NO_THROW(sim.start()) << "is the tracker port taken?";
  }
  static std::map<std::string, uint32_t> ByIp(const std::vector<FoundDevice>& found) {
    std::map<std::string, uint32_t> out;
    for (const auto& d : found) out[d.ip] = d.version;
    return out;
  }
};

TEST_F(DiscoverySearch, TwoDevicesEachListedOnceWithTheirNames) {
  tracker_sim::Simulator sim(PrimaryConfig());
  tracker_sim::Simulator& second = sim.addSecondDevice(SecondConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  const auto found = FindDevicesByBroadcast(NetworkSettings(), ReadFoundDeviceName);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(ByIp(found), (std::map<std::string, uint32_t>{{"127.0.0.1", 0x030A01}, {"127.0.0.2", 0x03090A}}));
  for (const auto& d : found) EXPECT_EQ(d.name, d.ip == "127.0.0.1" ? "TRACKER-SIM" : "SECOND");
  // Three passes from the one local address of the namespace, each answered; the name reads
  // make no handshake: no 'e' goes to a device by unicast, nothing is written.
  EXPECT_TRUE(sim_test::WaitReceived(sim, ":e1\r", 3));
  for (tracker_sim::Simulator* s : {&sim, &second}) {
    EXPECT_EQ(CountReceived(*s, 'N'), 0);
  }
}

TEST_F(DiscoverySearch, ADeviceSilentToTheNameReadIsListedWithoutAName) {
  tracker_sim::Simulator sim(PrimaryConfig());
  sim.addSecondDevice(SecondConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  tracker_sim::FaultRule silent;
  silent.match.letter = 'C';
  silent.count = 0;  // for ever
  silent.action = tracker_sim::FaultAction::DropRequest;
  sim.addRule(silent);
  // A stored time-out of 0 would wait for ever on the silent device; the name read uses 200 ms.
  ConnectionSettings settings = NetworkSettings();
  settings.timeoutMs = 0;
  const int64_t start = sim_test::NowMs();
  const auto found = FindDevicesByBroadcast(settings, ReadFoundDeviceName);
  EXPECT_LT(sim_test::NowMs() - start, 5000);
  ASSERT_EQ(found.size(), 2u);
  for (const auto& d : found) EXPECT_EQ(d.name, d.ip == "127.0.0.1" ? "" : "SECOND") << d.ip;
  // The first register selection was tried once and retried twice.
  EXPECT_EQ(CountReceived(sim, 'C'), 3);
}

// A slow device with a long name holds the search no longer than the name reads' deadline, and
// is listed without a name. Its replies come 50 ms late, within the time-out; each name byte it
// is asked for moves the monotonic clock a further second on (as two replies 500 ms late would),
// so the 3 s deadline passes after the third byte without the test waiting for it.
TEST_F(DiscoverySearch, ASlowDevicesNameReadEndsAtTheSearchsDeadline) {
  RealTimeMovedAhead time;
  plat::SetTimeSource(&time);
  struct Restore {
    ~Restore() { plat::SetTimeSource(nullptr); }
  } restore;
  tracker_sim::Simulator sim(PrimaryConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  sim.setDeviceName(std::string(32, 'N'));
  tracker_sim::RandomFaults slow;
  slow.delayMs = 50;
  sim.setRandomFaults(slow);
  std::atomic<bool> searching{true};
  std::thread driver([&] {
    for (int moved = 0; searching; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
      for (const int asked = CountReceived(sim, 'n'); moved < asked; ++moved) time.MoveAhead(1000);
  });
  const auto found = FindDevicesByBroadcast(NetworkSettings(), ReadFoundDeviceName);
  searching = false;
  driver.join();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "");
  EXPECT_EQ(CountReceived(sim, 'C'), 3);
  EXPECT_EQ(CountReceived(sim, 'n'), 3);
}

TEST_F(DiscoverySearch, NoAnswerGivesAnEmptyResult) {
  tracker_sim::Simulator sim(PrimaryConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  sim.setWifi(false);
  EXPECT_TRUE(FindDevicesByBroadcast(NetworkSettings(), nullptr).empty());
}

TEST_F(DiscoverySearch, HostileAnswersAreLoggedOncePerDatagramAndSkipped) {
  tracker_sim::Simulator sim(PrimaryConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  const std::vector<std::string> hostile = {
      "=030a01\r",                            // lower-case hex
      "=030A01\r\n",                          // one byte long
      "=030A01\r" + std::string(1400, 'Z'),   // far too long
      "!030A01\r",                            // refusal
      "?030A01\r",                            // wrong lead byte
      "=030A0\r",                             // short
      "=00010G\r",                            // not hex
      "\r",
  };
  std::vector<sim_test::Bytes> bytes;
  for (const auto& h : hostile) bytes.push_back(B(h));
  sim.addDiscoveryAnswers(bytes, "127.0.0.3", false);
  plat::ScopedDebugCapture capture;
  const auto found = FindDevicesByBroadcast(NetworkSettings(), nullptr);
  EXPECT_EQ(ByIp(found), (std::map<std::string, uint32_t>{{"127.0.0.1", 0x030A01}}));
  EXPECT_EQ(CountLines(capture, kUnexpected + "127.0.0.3"), 3 * hostile.size());
  EXPECT_EQ(CountLines(capture, kUnexpected + "127.0.0.1"), 0u);
}

TEST_F(DiscoverySearch, ValidAnswerAfterInvalidOnesFromTheSameAddressIsListed) {
  tracker_sim::Simulator sim(PrimaryConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  // The primary's own answer is replaced by a lower-case one and then a valid one.
  sim.addDiscoveryAnswers({B("=030a01\r"), B("=000102\r")}, "", true);
  sim.addDiscoveryAnswers({B("!000000\r"), B("=0A0B0C\r")}, "127.0.0.3", false);
  plat::ScopedDebugCapture capture;
  const auto found = FindDevicesByBroadcast(NetworkSettings(), nullptr);
  EXPECT_EQ(ByIp(found), (std::map<std::string, uint32_t>{{"127.0.0.1", 258}, {"127.0.0.3", 0x0A0B0C}}));
  EXPECT_EQ(CountLines(capture, kUnexpected + "127.0.0.1"), 3u);
  EXPECT_EQ(CountLines(capture, kUnexpected + "127.0.0.3"), 3u);
}

TEST_F(DiscoverySearch, AFloodOfAnswersIsBounded) {
  tracker_sim::Simulator sim(PrimaryConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  sim.addDiscoveryAnswers(std::vector<sim_test::Bytes>(400, B("!\r")), "127.0.0.3", false);
  plat::ScopedDebugCapture capture;
  FindDevicesByBroadcast(NetworkSettings(), nullptr);
  const size_t logged = CountLines(capture, kUnexpected + "127.0.0.3");
  EXPECT_GT(logged, 0u);
  EXPECT_LE(logged, kMaxRepliesPerAddress);
}

TEST_F(DiscoverySearch, ADeviceReachedFromTwoLocalAddressesIsListedOnce) {
  tracker_sim::Simulator sim(PrimaryConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  discovery_testing::SetLocalAddressSource([] {
    return std::vector<uint32_t>{plat::kIpv4Loopback, plat::kIpv4Loopback + 4};  // .1 and .5
  });
  const auto found = FindDevicesByBroadcast(NetworkSettings(), nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].version, 0x030A01u);
  EXPECT_TRUE(sim_test::WaitReceived(sim, ":e1\r", 6));  // both addresses broadcast three times
}

TEST_F(DiscoverySearch, AFailedBroadcastFromOneAddressDoesNotEndTheSearch) {
  tracker_sim::Simulator sim(PrimaryConfig());
  sim.addSecondDevice(SecondConfig());
  Start(sim);
  if (HasFatalFailure()) return;
  discovery_testing::SetLocalAddressSource([] {
    return std::vector<uint32_t>{plat::kIpv4Loopback + 4, plat::kIpv4Loopback};  // .5 and .1
  });
  int refused = 0;
  discovery_testing::SetBroadcastFault([&](uint32_t from) {
    if (from != plat::kIpv4Loopback + 4) return false;
    ++refused;
    return true;
  });
  const auto found = FindDevicesByBroadcast(NetworkSettings(), nullptr);
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(ByIp(found), (std::map<std::string, uint32_t>{{"127.0.0.1", 0x030A01}, {"127.0.0.2", 0x03090A}}));
}

// The user interface's search: the stored time-out and 2 retries reach the name read, a stored
// time-out of 0 becomes 200 ms there, and without names no name is read.
class DiscoverySearchStored : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    if (!sim_test::OnlyLoopbackIsUp()) GTEST_FAIL() << "refusing to broadcast: run this suite inside scripts/netns.sh";
  }
  void TearDown() override {
    SetDeviceNameReader(nullptr);
    SettingsFolderTest::TearDown();
  }
};

TEST_F(DiscoverySearchStored, FindDevicesUsesTheStoredTimeOut) {
  tracker_sim::Simulator sim(PrimaryConfig());
  ASSERT_NO_THROW(sim.start()) << "is the tracker port taken?";
  std::vector<std::string> reads;
  SetDeviceNameReader([&](const UDPStreamCommParam& p, int retries, int64_t) {
    reads.push_back(p.host + ":" + std::to_string(p.port) + " " + std::to_string(p.timeoutMs) +
                    " ms x" + std::to_string(retries));
    return std::string("TRACKER-SIM");
  });
  struct Case {
    const char* stored;
    std::string read;
  };
  const Case cases[] = {{R"({"cxn.timeoutms":350})", "127.0.0.1:11880 350 ms x2"},
                        {R"({"cxn.timeoutms":0})", "127.0.0.1:11880 200 ms x2"},
                        {R"({})", "127.0.0.1:11880 200 ms x2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteFile(Bom(c.stored));
    reads.clear();
    const auto found = FindDevices(true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ip, "127.0.0.1");
    EXPECT_EQ(found[0].name, "TRACKER-SIM");
    EXPECT_EQ(reads, std::vector<std::string>{c.read});
  }
  reads.clear();
  const auto unnamed = FindDevices(false);
  ASSERT_EQ(unnamed.size(), 1u);
  EXPECT_EQ(unnamed[0].name, "");
  EXPECT_TRUE(reads.empty());
}

// These two open no socket.
TEST(DiscoveryWithoutSearch, NoLocalAddressMeansNoBroadcastAndNoWait) {
  discovery_testing::SetLocalAddressSource([] { return std::vector<uint32_t>{}; });
  const int64_t start = sim_test::NowMs();
  EXPECT_TRUE(FindDevicesByBroadcast(NetworkSettings(), nullptr).empty());
  EXPECT_LT(sim_test::NowMs() - start, 100);
  discovery_testing::SetLocalAddressSource(nullptr);
}

TEST(DiscoveryWithoutSearch, ASerialRecordFindsNothing) {
  ConnectionSettings s = NetworkSettings();
  s.commType = kCommSerial;
  EXPECT_TRUE(FindDevicesByBroadcast(s, nullptr).empty());
}

}  // namespace
}  // namespace HV
