// The simulator's links: the connect sequence and register access over UDP and over the
// pseudo-terminal, reply routing, datagram and byte-stream framing, Wi-Fi silence and the raw
// difference block on both links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
#include <memory>

#include "platform/std/test_time_source.h"
#include "tests/sim/sim_client.h"

namespace {

using namespace sim_test;
using tracker_sim::Config;
using tracker_sim::LogDir;
using tracker_sim::Simulator;

struct Step {
  const char* frame;
  const char* reply;
};

// The connect sequence of the default profile as the device sees it, up to the name read.
const Step kHandshake[] = {
    {":e1\r", "=030A01\r"}, {":q1010000\r", "=000000\r"}, {":P12\r", "=\r"},
    {":a1\r", "=972B16\r"}, {":b1\r", "=A08601\r"},       {":g1\r", "=100000\r"},
    {":s1\r", "=000000\r"}, {":F1\r", "=\r"},             {":F2\r", "=\r"},
    {":f1\r", "=101\r"},    {":f2\r", "=101\r"},
};

std::string Hex2(unsigned v) {
  static const char d[] = "0123456789ABCDEF";
  return std::string{d[(v >> 4) & 15], d[v & 15]};
}

// Runs the handshake, the name read and a register write/read-back through `exchange`.
void RunConnectAndRegisters(const std::function<std::string(const std::string&)>& exchange,
                            Simulator& sim) {
  for (const Step& s : kHandshake)
    EXPECT_EQ(exchange(s.frame), s.reply) << "frame " << tracker_sim::BytesToPrintable(B(s.frame));

  // Name: one 'C' + 'n' pair per byte, up to the 0 byte.
  std::string name;
  int reads = 0;
  for (unsigned addr = 144; addr < 176; ++addr) {
    ASSERT_EQ(exchange(":C1" + Hex2(addr) + "00\r"), "=\r");
    const std::string r = exchange(":n1\r");
    ++reads;
    ASSERT_EQ(r.size(), 4u) << r;
    const unsigned v = static_cast<unsigned>(std::stoul(r.substr(1, 2), nullptr, 16));
    if (v == 0) break;
    name += static_cast<char>(v);
  }
  EXPECT_EQ(name, "TRACKER-SIM");
  EXPECT_EQ(reads, 12);  // 11 characters and the 0 byte

  // A register write and its read-back: 0x7B into 44 (exposure, read/write).
  EXPECT_EQ(exchange(":C12C00\r"), "=\r");
  EXPECT_EQ(exchange(":N17B\r"), "=\r");
  EXPECT_EQ(exchange(":n1\r"), "=7B\r");
  EXPECT_EQ(sim.peek(44), 0x7B);
  // The connection mark.
  EXPECT_EQ(exchange(":C16C00\r"), "=\r");
  EXPECT_EQ(exchange(":N101\r"), "=\r");
  EXPECT_EQ(sim.counters().connectMarks, 1);
}

TEST(SimUdp, ConnectSequenceAndRegistersFromRotatingSockets) {
  Simulator sim(ManualConfig());
  sim.start();
  // The host rotates three sockets: each reply must go to the source of its own datagram.
  UdpClient sockets[3];
  int next = 0;
  RunConnectAndRegisters(
      [&](const std::string& frame) {
        UdpClient& c = sockets[next++ % 3];
        return c.Exchange(frame, sim.udpPort());
      },
      sim);
  // Every reply in the log went to the port its frame came from.
  const auto log = sim.log();
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i].dir == LogDir::Received && log[i + 1].dir == LogDir::Sent) {
      EXPECT_EQ(log[i].peerPort, log[i + 1].peerPort);
    }
  }
}

TEST(SimUdp, RegisterSelectionIsDeviceWideAcrossPeers) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient a, b;
  EXPECT_EQ(a.Exchange(":C19000\r", sim.udpPort()), "=\r");
  EXPECT_EQ(b.Exchange(":n1\r", sim.udpPort()), "=54\r");  // 'T' of "TRACKER-SIM"
}

TEST(SimUdp, MalformedDatagramsAreIgnoredAndLogged) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient c;
  const std::vector<std::string> junk = {
      std::string(),                          // empty datagram
      ":e1",                                  // no CR
      "e1\r",                                 // no ':'
      ":e1\r:e1\r",                           // two frames in one datagram
      ":e1\r\n",                              // CR not last
      std::string("\x00\xFF\x3A\x0D", 4),     // binary
      ":" + std::string(1598, 'A') + "\r",    // 1600 bytes: longer than 1500
  };
  for (const auto& j : junk) {
    c.Send(B(j), sim.udpPort());
    ASSERT_TRUE(WaitReceived(sim, j)) << tracker_sim::BytesToPrintable(B(j));
    EXPECT_TRUE(SentAfter(sim.log(), j).empty()) << tracker_sim::BytesToPrintable(B(j));
  }
  // A frame split over two datagrams: each half is ignored on its own.
  for (const std::string half : {":X10", "006\r"}) {
    c.Send(half, sim.udpPort());
    ASSERT_TRUE(WaitReceived(sim, half));
  }
  for (const auto& e : sim.log()) EXPECT_EQ(e.note.rfind("ignored", 0), 0u) << e.note;
  EXPECT_FALSE(c.Receive(20));
  // Still serving.
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
}

TEST(SimUdp, WifiOffDropsDatagramsUntilSwitchedBackOn) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient c;
  sim.setWifi(false);
  c.Send(":e1\r", sim.udpPort());
  ASSERT_TRUE(WaitReceived(sim, ":e1\r"));
  EXPECT_TRUE(SentAfter(sim.log(), ":e1\r").empty());
  EXPECT_NE(sim.log().back().note.find("wifi off"), std::string::npos) << sim.log().back().note;
  sim.setWifi(true);
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
}

TEST(SimUdp, WifiOffCommandIsAnsweredThenSilence) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient c;
  EXPECT_EQ(c.Exchange(":W10C0100\r", sim.udpPort()), "=\r");
  EXPECT_EQ(c.Exchange(":e1\r", sim.udpPort(), 50), "");
}

// Begins and arms a difference stream at (0, 0), interval 250 ms, with no start time set, so
// nothing drains.
const Step kStreamSetup[] = {
    {":X10700000000000000000003D090\r", "=\r"},
    {":X10503\r", "=\r"},
};
// Two points (0x0D3A, 0) and (1, 0): the block holds ':' and CR, which must not be framed.
// Checksum: 0x00000D3A XOR 0x00000001 = 0x00000D3B.
const std::string kBlock("\x3A\x0D\x00\x00\x01\x00\x00\x00", 8);
const char kHeader[] = ":X108000200000D3B\r";

TEST(SimUdp, RawBlockAndTwoRepliesOfTheFreeQuery) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient c, d;
  for (const Step& s : kStreamSetup) ASSERT_EQ(c.Exchange(s.frame, sim.udpPort()), s.reply);
  ASSERT_EQ(c.Exchange(kHeader, sim.udpPort()), "=\r");
  // The block comes from another socket, as after the host's socket rotation.
  EXPECT_EQ(d.Exchange(kBlock, sim.udpPort()), "=000001FE\r");  // 512 - 2 free
  EXPECT_EQ(sim.trail().queuedDifferences, 2u);
  // N = 0: '=\r' and then the value reply, as two datagrams to the same source.
  c.Send(":X108000000000000\r", sim.udpPort());
  auto first = c.Receive(1000);
  auto second = c.Receive(1000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(S(*first), "=\r");
  EXPECT_EQ(S(*second), "=000001FE\r");
}

class SimPty : public ::testing::Test {
 protected:
  void SetUp() override {
    Config c = ManualConfig();
    c.pty = true;
    c.clock = clock;
    sim = std::make_unique<Simulator>(c);
    sim->start();
    ASSERT_FALSE(sim->ptyPath().empty());
    host = std::make_unique<PtyClient>(sim->ptyPath());
  }
  // The simulator's real-time clock: moves only when a test advances it.
  std::shared_ptr<plat::TestTimeSource> clock = std::make_shared<plat::TestTimeSource>(false);
  std::unique_ptr<Simulator> sim;
  std::unique_ptr<PtyClient> host;
};

TEST_F(SimPty, ConnectSequenceAndRegisters) {
  RunConnectAndRegisters([&](const std::string& f) { return host->Exchange(f); }, *sim);
  for (const auto& e : sim->log()) EXPECT_EQ(e.link, tracker_sim::Link::Pty);
}

TEST_F(SimPty, FramingOfTheByteStream) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string expected;
  };
  const Case cases[] = {
      {"bytes before ':' dropped", {"xx\n:e1\r"}, "=030A01\r"},
      {"':' restarts a frame", {":e1:f1\r"}, "=100\r"},
      {"frame split over writes", {":e", "1", "\r"}, "=030A01\r"},
      {"two frames in one write", {":e1\r:f1\r"}, "=030A01\r=100\r"},
      {"overlong run dropped", {":" + std::string(300, 'A'), ":e1\r"}, "=030A01\r"},
      {"binary junk", {std::string("\x00\xFF\r\n", 4) + ":e1\r"}, "=030A01\r"},
      {"lone CR", {"\r\r:f1\r"}, "=100\r"},
  };
  for (const Case& c : cases) {
    for (const auto& chunk : c.chunks) {
      host->Write(chunk);
      ::usleep(5000);  // let the simulator see each chunk on its own
    }
    int crs = 0;
    for (char ch : c.expected) crs += ch == '\r';
    EXPECT_EQ(host->ReadReplies(crs), c.expected) << c.name;
    EXPECT_EQ(host->Drain(20), "") << c.name;
  }
}

TEST_F(SimPty, RawBlockIsTakenWhateverItHolds) {
  for (const Step& s : kStreamSetup) ASSERT_EQ(host->Exchange(s.frame), s.reply);
  ASSERT_EQ(host->Exchange(kHeader), "=\r");
  EXPECT_EQ(host->Exchange(kBlock), "=000001FE\r");
  EXPECT_EQ(sim->trail().queuedDifferences, 2u);
  // The free query's two replies follow each other directly.
  host->Write(":X108000000000000\r");
  EXPECT_EQ(host->ReadReplies(2), "=\r=000001FE\r");
}

// A header whose block never comes must not swallow the frames after it once it has expired
// (5 s on the simulator's clock).
TEST_F(SimPty, ExpiredHeaderNoLongerTakesTheNextBytesAsItsBlock) {
  for (const Step& s : kStreamSetup) ASSERT_EQ(host->Exchange(s.frame), s.reply);
  // Just inside the expiry the block is still awaited.
  ASSERT_EQ(host->Exchange(kHeader), "=\r");
  clock->Advance(4999);
  EXPECT_EQ(host->Exchange(kBlock), "=000001FE\r");

  ASSERT_EQ(host->Exchange(kHeader), "=\r");
  // Bytes that are still taken into the awaited block, or are seen only after the expiry: either
  // way they go once the header has expired.
  host->Write("xx");
  clock->Advance(5000);
  EXPECT_EQ(host->Exchange(":e1\r"), "=030A01\r") << "a frame again, not block bytes";
  EXPECT_EQ(host->Drain(20), "");
  EXPECT_EQ(sim->trail().queuedDifferences, 2u) << "only the first block";
  // A fresh header and its block still work.
  ASSERT_EQ(host->Exchange(kHeader), "=\r");
  EXPECT_EQ(host->Exchange(kBlock), "=000001FC\r");
}

TEST_F(SimPty, SerialKeepsWorkingWhileWifiIsOff) {
  sim->setWifi(false);
  EXPECT_EQ(host->Exchange(":e1\r"), "=030A01\r");
}

TEST_F(SimPty, HostClosingAndReopeningThePort) {
  EXPECT_EQ(host->Exchange(":e1\r"), "=030A01\r");
  host.reset();  // the host closes the port; the simulator must not see a hang-up
  ::usleep(20000);
  host = std::make_unique<PtyClient>(sim->ptyPath());
  EXPECT_EQ(host->Exchange(":f1\r"), "=100\r");
}

// A task started through the registers over UDP counts photos on the sim clock and ends.
TEST(SimUdp, TaskStartedThroughRegistersCountsPhotosAndEnds) {
  Simulator sim(ManualConfig());
  sim.start();
  UdpClient c;
  auto select = [&](unsigned addr) {
    return c.Exchange(":C1" + Hex2(addr & 0xFF) + Hex2(addr >> 8) + "\r", sim.udpPort());
  };
  auto write = [&](unsigned addr, unsigned v) {
    ASSERT_EQ(select(addr), "=\r");
    ASSERT_EQ(c.Exchange(":N1" + Hex2(v) + "\r", sim.udpPort()), "=\r") << "register " << addr;
  };
  auto read = [&](unsigned addr) -> int {
    if (select(addr) != "=\r") return -1;
    const std::string r = c.Exchange(":n1\r", sim.udpPort());
    return r.size() == 4 ? std::stoi(r.substr(1, 2), nullptr, 16) : -1;
  };
  EXPECT_EQ(read(32), 0) << "the run gate is open";
  write(48, 0xE8);  // 1000 ms frames (profile 3.10)
  write(49, 0x03);
  write(52, 3);     // three photos
  write(32, 1);
  EXPECT_EQ(read(0), 1);
  sim.advance(2500);
  EXPECT_EQ(read(16), 2);
  EXPECT_EQ(read(0), 1);
  sim.advance(500);
  EXPECT_EQ(read(16), 3) << "the limit is reached";
  EXPECT_EQ(read(0), 1) << "mode kept during the finish hold";
  sim.advance(1000);
  EXPECT_EQ(read(0), 0) << "ended";
  EXPECT_EQ(read(16), 3);
  EXPECT_EQ(sim.counters().starts, 1);
}

TEST(SimPtyEcho, LineEchoComesBeforeTheReply) {
  Config c = ManualConfig();
  c.pty = true;
  c.lineEcho = true;
  Simulator sim(c);
  sim.start();
  PtyClient host(sim.ptyPath());
  host.Write(":e1\r");
  EXPECT_EQ(host.ReadReplies(2), ":e1\r=030A01\r");
}

TEST(SimPtyLink, LinkIsCreatedReplacedAndRemoved) {
  char dir[] = "/tmp/sim_pty_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/tracker";
  ASSERT_EQ(::symlink("/nonexistent", link.c_str()), 0);  // an old link is replaced
  {
    Config c = ManualConfig();
    c.ptyLink = link;
    Simulator sim(c);
    sim.start();
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.ptyPath());
    PtyClient host(link);
    EXPECT_EQ(host.Exchange(":e1\r"), "=030A01\r");
    sim.stop();
    struct stat st;
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind";
    sim.stop();  // idempotent
  }
  // A regular file at the link path is an error, and nothing is left open.
  FILE* f = std::fopen(link.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  Config c = ManualConfig();
  c.ptyLink = link;
  Simulator sim(c);
  EXPECT_THROW(sim.start(), std::runtime_error);
  ::unlink(link.c_str());
  ::rmdir(dir);
}

TEST(SimLifecycle, StopIsIdempotentAndStartFailsOnAPortInUse) {
  Simulator a(ManualConfig());
  a.start();
  Config c = ManualConfig();
  c.udpPort = a.udpPort();
  Simulator b(c);
  EXPECT_THROW(b.start(), std::runtime_error);
  b.stop();
  a.stop();
  a.stop();
  EXPECT_THROW(a.start(), std::logic_error) << "a simulator starts once";
  Simulator never(ManualConfig());
  never.stop();  // without start
  EXPECT_THROW(never.start(), std::logic_error);
}

// Stopping does not wait for replies that are still held back: they are dropped.
TEST(SimLifecycle, StopDiscardsHeldBackReplies) {
  Simulator sim(ManualConfig());
  sim.start();
  tracker_sim::FaultRule late;
  late.match.letter = 'e';
  late.action = tracker_sim::FaultAction::Late;
  late.ms = 60000;
  sim.addRule(late);
  UdpClient c;
  c.Send(":e1\r", sim.udpPort());
  ASSERT_TRUE(WaitReceived(sim, ":e1\r"));
  const int64_t t0 = NowMs();
  sim.stop();
  EXPECT_LT(NowMs() - t0, 1000);
  EXPECT_FALSE(c.Receive(20));
  for (const auto& e : sim.log()) EXPECT_EQ(e.dir, LogDir::Received);
}

TEST(SimClock, ManualClockMovesOnlyThroughAdvance) {
  Simulator sim(ManualConfig());
  EXPECT_EQ(sim.simTimeMs(), 0);
  sim.advance(1500);
  EXPECT_EQ(sim.simTimeMs(), 1500);
  ::usleep(5000);
  EXPECT_EQ(sim.simTimeMs(), 1500);
  EXPECT_THROW(sim.advance(-1), std::invalid_argument);
}

TEST(SimClock, ScaledClockIsContinuousAcrossScaleChanges) {
  Config c;
  c.timeScale = 1000;  // one real millisecond is a sim second
  Simulator sim(c);
  ::usleep(10000);
  const int64_t before = sim.simTimeMs();
  EXPECT_GE(before, 10000) << "10 ms real at scale 1000";
  sim.setTimeScale(0.001);
  const int64_t after = sim.simTimeMs();
  // At scale 0.001 the clock barely moves: continuity means no jump back or forward.
  EXPECT_GE(after, before);
  EXPECT_LE(after - before, 1000) << "expected ~0, tolerance 1 s of sim time";
  EXPECT_THROW(sim.setTimeScale(0), std::invalid_argument);
}

}  // namespace

namespace {

// Random bytes, with ':' and CR frequent enough to make many frame starts and ends.
std::string Noise(std::mt19937& gen, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const unsigned r = gen() % 16;
    s += r == 0 ? ':' : r == 1 ? '\r' : static_cast<char>(gen() & 0xFF);
  }
  return s;
}

// Datagrams and pseudo-terminal bytes in the log, received ones unless told otherwise.
struct Arrivals {
  size_t datagrams = 0;
  size_t ptyBytes = 0;
};
Arrivals CountArrivals(const Simulator& sim, LogDir dir = LogDir::Received) {
  Arrivals a;
  for (const auto& e : sim.log()) {
    if (e.dir != dir) continue;
    if (e.link == tracker_sim::Link::Udp) ++a.datagrams;
    else a.ptyBytes += e.bytes.size();
  }
  return a;
}

// Waits until `done` holds for the arrivals, at most timeoutMs; the arrivals last seen.
Arrivals WaitArrivals(const Simulator& sim, const std::function<bool(const Arrivals&)>& done,
                      int timeoutMs = 5000) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const Arrivals a = CountArrivals(sim);
    if (done(a) || NowMs() > deadline) return a;
    ::usleep(1000);
  }
}

TEST(SimRobustness, RandomBytesOnBothLinksNeverStopTheSimulator) {
  Config c = ManualConfig();
  c.pty = true;
  Simulator sim(c);
  sim.start();
  UdpClient udp;
  PtyClient pty(sim.ptyPath());
  std::mt19937 gen(2024);  // fixed seed: the same noise every run
  // Datagrams in paced batches: every one of them is handled and logged, whatever it holds.
  constexpr size_t kDatagrams = 400, kBatch = 40;
  size_t answered = 0;
  for (size_t sent = 0; sent < kDatagrams;) {
    for (size_t i = 0; i < kBatch; ++i, ++sent) udp.Send(B(Noise(gen, gen() % 80)), sim.udpPort());
    const size_t want = sent;
    ASSERT_EQ(WaitArrivals(sim, [&](const Arrivals& a) { return a.datagrams >= want; }).datagrams, want);
    // A datagram is logged in the same step that answers it, so every answer to the batch is on
    // its way: each is taken off, however late it arrives, so none can pass for the reply below.
    for (size_t n = CountArrivals(sim, LogDir::Sent).datagrams; answered < n; ++answered)
      ASSERT_TRUE(udp.Receive(5000)) << "answer " << answered + 1 << " of " << n;
  }
  // The byte stream: every byte ends up in a logged frame or dropped run once a final CR closes
  // whatever frame the noise left open (the writes block while the simulator is behind).
  size_t written = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string noise = Noise(gen, 500);
    pty.Write(noise);
    written += noise.size();
  }
  pty.Write("\r");
  ++written;
  EXPECT_EQ(WaitArrivals(sim, [&](const Arrivals& a) { return a.ptyBytes >= written; }).ptyBytes, written);
  EXPECT_EQ(udp.Exchange(":e1\r", sim.udpPort()), "=030A01\r");
  const size_t ptyAnswers = CountArrivals(sim, LogDir::Sent).ptyBytes;
  EXPECT_EQ(pty.ReadBytes(ptyAnswers, 5000).size(), ptyAnswers);
  EXPECT_EQ(pty.Exchange(":e1\r"), "=030A01\r");
}

// A burst far larger than the simulator's I/O thread handles in one wake-up waits in the
// socket's queue instead of being dropped by the system (a default queue holds about 250 such
// datagrams; an unprivileged one raised to the system's usual limit about 500).
TEST(SimRobustness, BurstOfDatagramsWaitsInTheSocketQueue) {
  tracker_sim::UdpLink link;
  link.Open("127.0.0.1", 0, false);
  UdpClient c;
  constexpr int kBurst = 400;
  for (int i = 0; i < kBurst; ++i) c.Send(":e1\r", link.Port());
  int got = 0;
  tracker_sim::Datagram d;
  while (link.Receive(&d)) ++got;
  EXPECT_EQ(got, kBurst);
}

}  // namespace
