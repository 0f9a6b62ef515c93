// Fault injection: each rule action does what it says and nothing else, schedules and match
// fields, garble kinds, the silent axis, and the seeded random faults (five draws per frame).
#include <gtest/gtest.h>

#include <random>

#include "tests/sim/sim_client.h"

namespace {

using namespace sim_test;
using tracker_sim::FaultAction;
using tracker_sim::FaultDecision;
using tracker_sim::FaultEngine;
using tracker_sim::FaultRule;
using tracker_sim::FrameInfo;
using tracker_sim::GarbleKind;
using tracker_sim::Link;
using tracker_sim::LogDir;
using tracker_sim::LogEntry;
using tracker_sim::RandomFaults;
using tracker_sim::Simulator;

// ---- pure parts ----

TEST(SimGarble, KindsOnTheRegisterReplyExample) {
  // The examples for the 'n' reply "=5A\r".
  const struct {
    GarbleKind kind;
    const char* out;
  } cases[] = {
      {GarbleKind::LowerHex, "=5a\r"},
      {GarbleKind::Short, "=5\r"},
      {GarbleKind::Long, "=5A0\r"},
      {GarbleKind::Trailing, "=5A\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S(tracker_sim::GarbleReply(B("=5A\r"), c.kind)), c.out) << tracker_sim::GarbleKindName(c.kind);
}

TEST(SimGarble, ApplicableKinds) {
  using K = std::vector<GarbleKind>;
  EXPECT_EQ(tracker_sim::ApplicableGarbleKinds(B("=5A\r")),
            (K{GarbleKind::LowerHex, GarbleKind::Short, GarbleKind::Long, GarbleKind::Trailing}));
  EXPECT_EQ(tracker_sim::ApplicableGarbleKinds(B("=100\r")),
            (K{GarbleKind::Short, GarbleKind::Long, GarbleKind::Trailing}));
  EXPECT_EQ(tracker_sim::ApplicableGarbleKinds(B("=\r")), (K{GarbleKind::Long, GarbleKind::Trailing}));
}

TEST(SimLogFormat, EscapedPrintableForm) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {std::string("\x01\x00\xFF\xFF\x02\x00\x00\x00", 8), "\\x01\\x00\\xFF\\xFF\\x02\\x00\\x00\\x00"},
      {":C19000\r", ":C19000\\r"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"\"'\\", "\\\"\\'\\\\"},
      {std::string("\x06\x0E\x1F\x7F", 4), "\\x06\\x0E\\x1F\\x7F"},
      {" ~", " ~"},
  };
  for (const auto& c : cases) EXPECT_EQ(tracker_sim::BytesToPrintable(B(c.in)), c.out);
  tracker_sim::LogEntry e;
  e.realMs = 1532;
  e.dir = LogDir::Received;
  e.peerPort = 40211;
  e.bytes = B(":C19000\r");
  EXPECT_EQ(tracker_sim::FormatLogLine(e), "1532 < 40211 :C19000\\r");
  e.link = Link::Pty;
  e.dir = LogDir::Sent;
  e.bytes = B("=\r");
  EXPECT_EQ(tracker_sim::FormatLogLine(e), "1532 > pty =\\r");
}

FaultRule DropRule(tracker_sim::FaultMatch m) {
  FaultRule r;
  r.match = m;
  r.count = 0;
  return r;
}

TEST(SimFaultMatch, EachFieldAlone) {
  using tracker_sim::DescribeFrame;
  using tracker_sim::FaultMatch;
  FrameInfo raw;
  raw.rawBlock = true;
  const FrameInfo cSelect144 = DescribeFrame(B(":C19000\r"), Link::Udp, false, 0);
  const FrameInfo cSelect145 = DescribeFrame(B(":C19100\r"), Link::Udp, false, 0);
  const FrameInfo nAt144 = DescribeFrame(B(":n1\r"), Link::Udp, false, 144);
  const FrameInfo nAt145 = DescribeFrame(B(":n1\r"), Link::Udp, false, 145);
  const FrameInfo bigN = DescribeFrame(B(":N17B\r"), Link::Udp, false, 144);
  const FrameInfo f2 = DescribeFrame(B(":f2\r"), Link::Udp, false, 0);
  const FrameInfo f1pty = DescribeFrame(B(":f1\r"), Link::Pty, false, 0);
  const FrameInfo x0f = DescribeFrame(B(":X10F00000000\r"), Link::Udp, false, 0);
  const FrameInfo x0e = DescribeFrame(B(":X10E" + std::string(32, '0') + "\r"), Link::Udp, false, 0);
  const FrameInfo disc = DescribeFrame(B(":e1\r"), Link::Udp, true, 0);
  const FrameInfo uni = DescribeFrame(B(":e1\r"), Link::Udp, false, 0);

  FaultMatch link, letter, xsub, axis, reg, discovery, rawBlock;
  link.link = Link::Pty;
  letter.letter = 'C';
  xsub.xSub = 0x0F;
  axis.axis = '2';
  reg.reg = 144;
  discovery.discovery = true;
  rawBlock.rawBlock = true;
  const struct {
    const char* name;
    FaultMatch match;
    std::vector<FrameInfo> hit, miss;
  } cases[] = {
      {"link", link, {f1pty}, {f2, raw}},
      {"letter", letter, {cSelect144, cSelect145}, {nAt144, raw}},
      {"x sub-command", xsub, {x0f}, {x0e, cSelect144, raw}},
      {"axis", axis, {f2}, {f1pty, raw}},
      {"register", reg, {cSelect144, nAt144, bigN}, {cSelect145, nAt145, f2, raw}},
      {"discovery", discovery, {disc}, {uni, raw}},
      {"raw block", rawBlock, {raw}, {f2, disc}},
  };
  for (const auto& c : cases) {
    FaultEngine engine;
    engine.AddRule(DropRule(c.match));
    for (size_t i = 0; i < c.hit.size(); ++i) EXPECT_TRUE(engine.Decide(c.hit[i]).dropRequest) << c.name << " hit " << i;
    for (size_t i = 0; i < c.miss.size(); ++i) EXPECT_FALSE(engine.Decide(c.miss[i]).dropRequest) << c.name << " miss " << i;
  }
}

TEST(SimFaultSchedule, EveryMatchingRuleCountsAndTheFirstDueActs) {
  FaultEngine engine;
  FaultRule a;  // passes one match, then drops the reply of the next
  a.match.letter = 'e';
  a.skip = 1;
  a.action = FaultAction::DropReply;
  FaultRule b;  // refuses the first match
  b.match.letter = 'e';
  b.action = FaultAction::Refuse;
  engine.AddRule(a);
  engine.AddRule(b);
  const FrameInfo e = tracker_sim::DescribeFrame(B(":e1\r"), Link::Udp, false, 0);
  FaultDecision d1 = engine.Decide(e), d2 = engine.Decide(e), d3 = engine.Decide(e);
  EXPECT_TRUE(d1.refuse && !d1.dropReply);   // a counted 1 (not due), b due
  EXPECT_TRUE(d2.dropReply && !d2.refuse);   // a due; b counted 2, past its one
  EXPECT_TRUE(!d3.dropReply && !d3.refuse);  // both spent
}

// ---- rules on a running simulator ----

struct RuleCase {
  const char* name;
  FaultRule rule;
  // Frames sent in order after ":C12C00\r" (select register 44), with the reply expected.
  std::vector<std::pair<std::string, std::string>> exchange;
  uint8_t reg44;  // register 44 afterwards
};

FaultRule On(char letter, FaultAction action) {
  FaultRule r;
  r.match.letter = letter;
  r.action = action;
  return r;
}

std::vector<RuleCase> RuleCases() {
  std::vector<RuleCase> cases;
  cases.push_back({"drop request: not handled", On('N', FaultAction::DropRequest),
                   {{":N17B\r", ""}, {":n1\r", "=00\r"}, {":N17C\r", "=\r"}, {":n1\r", "=7C\r"}}, 0x7C});
  cases.push_back({"drop reply: handled, unanswered", On('N', FaultAction::DropReply),
                   {{":N17B\r", ""}, {":n1\r", "=7B\r"}}, 0x7B});
  cases.push_back({"refuse: not handled, !3", On('N', FaultAction::Refuse),
                   {{":N17B\r", "!3\r"}, {":n1\r", "=00\r"}}, 0x00});
  FaultRule replace = On('n', FaultAction::Replace);
  replace.bytes = B("=FF\r");
  cases.push_back({"replace: handled, other bytes", replace,
                   {{":N17B\r", "=\r"}, {":n1\r", "=FF\r"}, {":n1\r", "=7B\r"}}, 0x7B});
  FaultRule garble = On('n', FaultAction::Garble);
  garble.garble = GarbleKind::Short;
  cases.push_back({"garble short", garble, {{":N15A\r", "=\r"}, {":n1\r", "=5\r"}, {":n1\r", "=5A\r"}}, 0x5A});
  garble.garble = GarbleKind::LowerHex;
  cases.push_back({"garble lower-hex", garble, {{":N15A\r", "=\r"}, {":n1\r", "=5a\r"}}, 0x5A});
  garble.garble = GarbleKind::Long;
  cases.push_back({"garble long", garble, {{":N15A\r", "=\r"}, {":n1\r", "=5A0\r"}}, 0x5A});
  garble.garble = GarbleKind::Trailing;
  cases.push_back({"garble trailing", garble, {{":N15A\r", "=\r"}, {":n1\r", "=5A\r\n"}}, 0x5A});
  FaultRule skip = On('n', FaultAction::DropReply);
  skip.skip = 1;
  skip.count = 2;
  cases.push_back({"schedule: pass 1, act on 2",
                   skip,
                   {{":n1\r", "=00\r"}, {":n1\r", ""}, {":n1\r", ""}, {":n1\r", "=00\r"}},
                   0});
  FaultRule regRule;
  regRule.match.reg = 44;
  regRule.match.letter = 'n';
  regRule.action = FaultAction::Refuse;
  cases.push_back({"register match", regRule, {{":n1\r", "!3\r"}, {":e1\r", "=030A01\r"}}, 0});
  return cases;
}

TEST(SimRules, EachActionDoesWhatItSaysAndNothingElse) {
  for (const RuleCase& c : RuleCases()) {
    SCOPED_TRACE(c.name);
    Simulator sim(ManualConfig());
    sim.start();
    UdpClient host;
    ASSERT_EQ(host.Exchange(":C12C00\r", sim.udpPort()), "=\r");
    sim.addRule(c.rule);
    int sentSoFar = 0;
    for (const auto& [frame, reply] : c.exchange) {
      ++sentSoFar;
      host.Send(frame, sim.udpPort());
      if (reply.empty()) {
        // No reply: wait until the simulator has handled it, then make sure nothing came.
        int nth = 0;
        for (int i = 0; i < sentSoFar; ++i)
          if (c.exchange[static_cast<size_t>(i)].first == frame) ++nth;
        ASSERT_TRUE(WaitReceived(sim, frame, nth));
        EXPECT_FALSE(host.Receive(10)) << "unexpected reply to " << tracker_sim::BytesToPrintable(B(frame));
      } else {
        auto r = host.Receive(1000);
        ASSERT_TRUE(r) << "no reply to " << tracker_sim::BytesToPrintable(B(frame));
        EXPECT_EQ(S(*r), reply) << tracker_sim::BytesToPrintable(B(frame));
      }
    }
    EXPECT_EQ(sim.peek(44), c.reg44);
    // Nothing else: the next plain exchange is untouched.
    EXPECT_EQ(host.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
    EXPECT_FALSE(host.Receive(5));
  }
}

TEST(SimRules, DelayAndLateUseRealTime) {
  for (FaultAction action : {FaultAction::Delay, FaultAction::Late}) {
    Simulator sim(ManualConfig());
    sim.start();
    UdpClient host;
    FaultRule r = On('e', action);
    r.ms = 60;
    sim.addRule(r);
    const int64_t t0 = NowMs();
    host.Send(":e1\r", sim.udpPort());
    // Whenever this thread gets to look, the reply cannot have come sooner than 60 ms after the send.
    auto reply = host.Receive(1000);
    const int64_t elapsed = NowMs() - t0;
    ASSERT_TRUE(reply);
    EXPECT_EQ(S(*reply), "=030A01\r");
    EXPECT_GE(elapsed, 60) << "reply before its delay: expected >= 60 ms, got " << elapsed;
    // Logged when it leaves, with a note.
    const auto sent = SentAfter(sim.log(), ":e1\r");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].note.find("delayed 60 ms"), std::string::npos) << sent[0].note;
    EXPECT_GE(sent[0].realMs - sim.log().front().realMs, 60);
  }
  EXPECT_EQ(FaultRule{}.ms, 1000) << "late defaults to 1000 ms";
}

// A frame takes effect when it arrives, even when its reply is held back; a duplicated reply is
// only a second datagram, not a second write.
TEST(SimRules, DelayedOrDuplicatedRepliesDoNotDelayOrRepeatTheWrite) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient host;
  FaultRule delay = On('N', FaultAction::Late);
  delay.ms = 300;
  sim.addRule(delay);
  ASSERT_EQ(host.Exchange(":C12C00\r", sim.udpPort()), "=\r");
  host.Send(":N17B\r", sim.udpPort());
  ASSERT_TRUE(WaitReceived(sim, ":N17B\r"));
  EXPECT_EQ(sim.peek(44), 0x7B) << "written before its reply leaves";
  EXPECT_FALSE(host.Receive(50));
  auto late = host.Receive(1000);
  ASSERT_TRUE(late);
  EXPECT_EQ(S(*late), "=\r");

  sim.clearRules();
  FaultRule dup = On('N', FaultAction::Duplicate);
  sim.addRule(dup);
  ASSERT_EQ(host.Exchange(":C16C00\r", sim.udpPort()), "=\r");
  EXPECT_EQ(host.Exchange(":N101\r", sim.udpPort()), "=\r");
  auto copy = host.Receive(1000);
  ASSERT_TRUE(copy);
  EXPECT_EQ(S(*copy), "=\r");
  EXPECT_EQ(sim.counters().connectMarks, 1);
  EXPECT_FALSE(host.Receive(10));
}

TEST(SimRules, DuplicateSendsCopiesGapApart) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient host;
  FaultRule r = On('e', FaultAction::Duplicate);
  r.copies = 2;
  r.gapMs = 15;
  sim.addRule(r);
  const int64_t t0 = NowMs();
  host.Send(":e1\r", sim.udpPort());
  for (int i = 0; i < 3; ++i) {
    auto reply = host.Receive(1000);
    ASSERT_TRUE(reply) << "copy " << i;
    EXPECT_EQ(S(*reply), "=030A01\r");
  }
  EXPECT_GE(NowMs() - t0, 30) << "two gaps of 15 ms";
  EXPECT_FALSE(host.Receive(20));
}

TEST(SimRules, RemoveAndClearRules) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient host;
  FaultRule r = On('e', FaultAction::Refuse);
  r.count = 0;
  auto id = sim.addRule(r);
  EXPECT_EQ(host.Exchange(":e1\r", sim.udpPort()), "!3\r");
  sim.removeRule(id);
  EXPECT_EQ(host.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
  sim.addRule(r);
  sim.clearRules();
  EXPECT_EQ(host.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
}

TEST(SimRules, RulesApplyOnThePseudoTerminalToo) {
  tracker_sim::Config c = ManualConfig();
  c.pty = true;
  Simulator sim(c);
  sim.start();
  PtyClient host(sim.ptyPath());
  FaultRule r = On('e', FaultAction::Refuse);
  r.match.link = Link::Pty;
  sim.addRule(r);
  EXPECT_EQ(host.Exchange(":e1\r"), "!3\r");
  EXPECT_EQ(host.Exchange(":e1\r"), "=030A01\r");
}

TEST(SimSpecialFaults, SilentAxisDropsEveryRequestOnIt) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient host;
  sim.setSilentAxis(2);
  EXPECT_EQ(host.Exchange(":F1\r", sim.udpPort()), "=\r");
  host.Send(":F2\r", sim.udpPort());
  ASSERT_TRUE(WaitReceived(sim, ":F2\r"));
  EXPECT_FALSE(host.Receive(10));
  EXPECT_FALSE(sim.axis(2).initialised) << "a dropped request is not handled";
  sim.setSilentAxis(2, false);
  EXPECT_EQ(host.Exchange(":F2\r", sim.udpPort()), "=\r");
}

// ---- random faults ----

// Per received frame, the bytes sent after it.
std::vector<std::vector<std::string>> Outcomes(const std::vector<LogEntry>& log) {
  std::vector<std::vector<std::string>> out;
  for (const auto& e : log) {
    if (e.dir == LogDir::Received)
      out.emplace_back();
    else if (!out.empty())
      out.back().push_back(S(e.bytes));
  }
  return out;
}

// Sends `frames` one by one (waiting until each is handled) and returns the per-frame outcomes.
std::vector<std::vector<std::string>> RunRandom(uint64_t seed, const RandomFaults& rf, int frames,
                                                std::optional<FaultRule> rule = std::nullopt) {
  tracker_sim::Config c = ManualConfig();
  c.seed = seed;
  c.random = rf;
  Simulator sim(c);
  if (rule) sim.addRule(*rule);
  sim.start();
  UdpClient host;
  for (int i = 1; i <= frames; ++i) {
    host.Send(":e1\r", sim.udpPort());
    EXPECT_TRUE(WaitReceived(sim, ":e1\r", i));
  }
  return Outcomes(sim.log());
}

TEST(SimRandomFaults, SameSeedSameFaultsOtherSeedOtherFaults) {
  RandomFaults rf{0.2, 0.2, 0.2, 0.2, 0};
  const auto a = RunRandom(42, rf, 60);
  const auto b = RunRandom(42, rf, 60);
  const auto c = RunRandom(43, rf, 60);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // Some of each happened (60 frames at 0.2 each).
  int none = 0, two = 0, garbled = 0;
  for (const auto& o : a) {
    none += o.empty();
    two += o.size() == 2;
    for (const auto& s : o) garbled += s != "=030A01\r";
  }
  EXPECT_GT(none, 0);
  EXPECT_GT(two, 0);
  EXPECT_GT(garbled, 0);
}

TEST(SimRandomFaults, DrawsFollowTheDocumentedSequence) {
  // Five canonical draws per frame from mt19937_64(seed): u1 decides drop request.
  const uint64_t seed = 7;
  const double p = 0.5;
  std::mt19937_64 gen(seed);
  std::vector<bool> expectDropped;
  for (int i = 0; i < 40; ++i) {
    double u[5];
    for (double& x : u) x = std::generate_canonical<double, 53>(gen);
    expectDropped.push_back(u[0] < p);
  }
  const auto got = RunRandom(seed, RandomFaults{p, 0, 0, 0, 0}, 40);
  ASSERT_EQ(got.size(), expectDropped.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].empty(), expectDropped[i]) << "frame " << i;
}

TEST(SimRandomFaults, OneProbabilityOrARuleDoesNotMoveTheOthers) {
  const auto base = RunRandom(9, RandomFaults{0, 0.3, 0, 0, 0}, 40);
  const auto withDup = RunRandom(9, RandomFaults{0, 0.3, 0.5, 0, 0}, 40);
  FaultRule refuseThird = On('e', FaultAction::Refuse);
  refuseThird.skip = 2;
  const auto withRule = RunRandom(9, RandomFaults{0, 0.3, 0, 0, 0}, 40, refuseThird);
  ASSERT_EQ(base.size(), 40u);
  for (size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(base[i].empty(), withDup[i].empty()) << "frame " << i;
    if (i == 2) {
      EXPECT_EQ(withRule[i], std::vector<std::string>{"!3\r"}) << "the rule's frame gets no random fault";
    } else {
      EXPECT_EQ(base[i], withRule[i]) << "frame " << i;
    }
  }
}

TEST(SimRandomFaults, FixedDelayDelaysEveryReply) {
  tracker_sim::Config c = ManualConfig();
  c.random.delayMs = 40;
  Simulator sim(c);
  sim.start();
  UdpClient host;
  const int64_t t0 = NowMs();
  EXPECT_EQ(host.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
  EXPECT_GE(NowMs() - t0, 40);
}

}  // namespace
