// Discovery inside the private network namespace: a broadcast ":e1\r" reaches the simulator bound
// to 0.0.0.0 and a second device on 127.0.0.2; each answers from its own address and gives its own
// name over unicast; extra (invalid) answers come from the configured address, in order.
#include <gtest/gtest.h>

#include <map>

#include "tests/sim/sim_client.h"

namespace {

using namespace sim_test;
using tracker_sim::Config;
using tracker_sim::FaultAction;
using tracker_sim::FaultRule;
using tracker_sim::Simulator;

struct Answer {
  std::string from;
  std::string bytes;
};

// Broadcasts the query from a socket bound to 127.0.0.1 and collects answers for `ms`.
std::vector<Answer> Broadcast(uint16_t port, int ms = 100) {
  // A broadcast outside the private namespace could leave the machine.
  if (!OnlyLoopbackIsUp()) {
    ADD_FAILURE() << "refusing to broadcast: run this suite inside scripts/netns.sh";
    return {};
  }
  UdpClient c("127.0.0.1");
  c.Send(":e1\r", port, "255.255.255.255");
  std::vector<Answer> out;
  const int64_t deadline = NowMs() + ms;
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    std::string from;
    auto r = c.Receive(static_cast<int>(left), &from);
    if (!r) break;
    out.push_back({from, S(*r)});
  }
  return out;
}

std::string ReadName(uint16_t port, const std::string& ip) {
  UdpClient c;
  std::string name;
  static const char d[] = "0123456789ABCDEF";
  for (unsigned addr = 144; addr < 176; ++addr) {
    c.Send(std::string(":C1") + d[addr >> 4] + d[addr & 15] + "00\r", port, ip);
    if (!c.Receive(1000)) return "<no reply>";
    c.Send(":n1\r", port, ip);
    auto r = c.Receive(1000);
    if (!r || r->size() != 4) return "<bad reply>";
    const unsigned v = static_cast<unsigned>(std::stoul(S(*r).substr(1, 2), nullptr, 16));
    if (v == 0) break;
    name += static_cast<char>(v);
  }
  return name;
}

Config Primary() {
  Config c = ManualConfig();
  c.bindAddress = "0.0.0.0";
  return c;
}

Config SecondConfig() {
  Config c = ManualConfig();
  c.bindAddress = "127.0.0.2";
  c.profile = tracker_sim::Profile::V3_9;
  c.name = "SECOND";
  return c;
}

TEST(SimDiscovery, SecondDeviceAnswersFromItsOwnAddress) {
  for (bool addBeforeStart : {false, true}) {
    SCOPED_TRACE(addBeforeStart ? "added before start" : "added after start");
    Simulator sim(Primary());
    Simulator* second = nullptr;
    if (addBeforeStart) second = &sim.addSecondDevice(SecondConfig());
    sim.start();
    if (!addBeforeStart) second = &sim.addSecondDevice(SecondConfig());
    ASSERT_EQ(second->udpPort(), sim.udpPort());

    std::map<std::string, std::string> byAddress;
    for (const auto& a : Broadcast(sim.udpPort())) byAddress[a.from] += a.bytes;
    EXPECT_EQ(byAddress["127.0.0.1"], "=030A01\r");
    EXPECT_EQ(byAddress["127.0.0.2"], "=03090A\r");
    EXPECT_EQ(byAddress.size(), 2u);

    EXPECT_EQ(ReadName(sim.udpPort(), "127.0.0.1"), "TRACKER-SIM");
    EXPECT_EQ(ReadName(sim.udpPort(), "127.0.0.2"), "SECOND");
    // The forwarded query is in the second device's own log.
    EXPECT_TRUE(WaitReceived(*second, ":e1\r"));
  }
}

TEST(SimDiscovery, SecondDeviceAnswersWhileThePrimaryIsSilent) {
  Simulator sim(Primary());
  sim.start();
  sim.addSecondDevice(SecondConfig());
  sim.setWifi(false);
  const auto answers = Broadcast(sim.udpPort());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].from, "127.0.0.2");
  EXPECT_EQ(answers[0].bytes, "=03090A\r");
}

TEST(SimDiscovery, InvalidAnswersComeInOrderFromTheGivenAddress) {
  Simulator sim(Primary());
  sim.start();
  const std::vector<std::string> invalid = {"=030a01\r", "=030A01\r\n", "!030A01\r", "=030A0\r", "=00010G\r"};
  std::vector<Bytes> bytes;
  for (const auto& s : invalid) bytes.push_back(B(s));
  sim.addDiscoveryAnswers(bytes, "127.0.0.3", false);
  const auto answers = Broadcast(sim.udpPort());
  std::vector<std::string> from3;
  std::string from1;
  for (const auto& a : answers) {
    if (a.from == "127.0.0.3") from3.push_back(a.bytes);
    if (a.from == "127.0.0.1") from1 += a.bytes;
  }
  EXPECT_EQ(from3, invalid);
  EXPECT_EQ(from1, "=030A01\r");
}

TEST(SimDiscovery, ReplacingTheValidAnswer) {
  Simulator sim(Primary());
  sim.start();
  sim.addDiscoveryAnswers({B("=030a01\r"), B("=030A01\r")}, "", true);
  std::vector<std::string> got;
  for (const auto& a : Broadcast(sim.udpPort())) {
    EXPECT_EQ(a.from, "127.0.0.1");
    got.push_back(a.bytes);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"=030a01\r", "=030A01\r"}));
  // A unicast 'e' is not a discovery query: it gets the plain reply only.
  UdpClient c;
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
  EXPECT_FALSE(c.Receive(10));
}

TEST(SimDiscovery, DiscoveryRuleMatchesBroadcastsOnly) {
  Simulator sim(Primary());
  sim.start();
  FaultRule r;
  r.match.discovery = true;
  r.count = 0;
  r.action = FaultAction::DropReply;
  sim.addRule(r);
  EXPECT_TRUE(Broadcast(sim.udpPort(), 50).empty());
  UdpClient c;
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
}

}  // namespace
