// The UDP streams on loopback (inside the loopback-only network namespace), with a small device
// peer on 127.0.0.1: datagrams read as a byte stream, the three-socket rotation and late replies,
// draining, the sender filter, and datagrams longer than the receive buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/stream_udp.h"
#include "platform/std/debug_output.h"
#include "platform/std/socket_udp.h"
#include "tests/platform/udp_flood.h"
#include "tests/platform/wait_clock.h"

namespace {

using HV::CStreamComm_RadCompoundUDP;
using HV::CStreamComm_RadUDP;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kLoopback2 = 0x7F000002;  // 127.0.0.2: another host on loopback

int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Under a flood that moves the clock on with each look at it (udp_test::UdpFlood), the most a call
// may go past its time-out, in looks at the clock: the look that sets its deadline and one round of
// its loop (at most a look at the receive's own deadline, one for the time left, a datagram taken
// and a look at the deadline).
constexpr int64_t kLooksPast = 3;

// The device: a socket on 127.0.0.1. Send() puts a datagram on a client port; the echo thread,
// when started, answers every datagram with "=" + its bytes and records the sender ports.
class Device {
 public:
  explicit Device(uint32_t address = plat::kIpv4Loopback) { EXPECT_TRUE(socket_.Open(address).Ok()); }
  ~Device() { StopEcho(); }
  uint16_t Port() const { return socket_.LocalPort(); }
  void Send(uint16_t toPort, const std::string& bytes) {
    ASSERT_TRUE(socket_.SendTo({plat::kIpv4Loopback, toPort}, bytes.data(), bytes.size()).Ok());
  }
  // Waits for one datagram (up to 1 s) and reports its sender's port.
  std::string Receive(uint16_t* fromPort) {
    char buf[2000];
    plat::UdpReceived got;
    if (!socket_.Receive(buf, sizeof buf, 1000, std::nullopt, &got)) return "<nothing>";
    if (fromPort) *fromPort = got.from.port;
    return std::string(buf, got.size);
  }
  void StartEcho() {
    echo_ = std::thread([this] {
      char buf[2000];
      while (!stop_) {
        plat::UdpReceived got;
        if (!socket_.Receive(buf, sizeof buf, 5, std::nullopt, &got)) continue;
        // Built by append: g++ 12 at -O3 warns falsely (-Wrestrict) on "=" + std::string.
        std::string reply = "=";
        reply.append(buf, got.size);
        (void)socket_.SendTo(got.from, reply.data(), reply.size());
      }
    });
  }
  void StopEcho() {
    stop_ = true;
    if (echo_.joinable()) echo_.join();
  }

 private:
  plat::UdpSocket socket_;
  std::thread echo_;
  std::atomic<bool> stop_{false};
};

HV::UDPStreamCommParam Param(uint16_t port, int timeoutMs = 30, const std::string& host = "127.0.0.1") {
  HV::UDPStreamCommParam p;
  p.host = host;
  p.port = port;
  p.timeoutMs = timeoutMs;
  return p;
}

std::string ReadAll(HV::IStreamComm& s, int max = 64) {
  std::vector<char> buf(static_cast<size_t>(std::max(max, 1)));
  int n = s.Read(buf.data(), max);
  return std::string(buf.data(), static_cast<size_t>(std::max(n, 0)));
}

TEST(UdpStream, CommandAndReplyRoundTripThroughTheDevice) {
  Device dev;
  dev.StartEcho();
  CStreamComm_RadUDP s(Param(dev.Port(), 1000));
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.Write(":e1\r", 4));
  EXPECT_EQ(ReadAll(s), "=:e1\r");
}

TEST(UdpStream, ClosedStreamAnswersNothingWithoutWaiting) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port(), 0));  // 0: a read of an open stream would wait forever
  wait_test::SteppedClock clock(wait_test::SteppedClock::Waits::kNone);
  const int64_t t0 = clock.Peek();
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_FALSE(s.Write("x", 1));
  EXPECT_FALSE(s.Broadcast("x", 1));
  std::string addr = "junk";
  uint16_t port = 7;
  EXPECT_TRUE(s.ReceiveFrom(&addr, &port, false).empty());
  EXPECT_EQ(addr, "");
  EXPECT_EQ(port, 0);
  s.ClearRx();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(clock.LongestWaitMs(), 0) << "a closed stream must not wait on anything";
  EXPECT_EQ(clock.Peek(), t0);
}

TEST(UdpStream, TwelveByteDatagramReadOneByteAtATime) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port()));
  ASSERT_TRUE(s.Open());
  dev.Send(s.LocalPort(), "=0123456789\r");
  dev.Send(s.LocalPort(), "#");  // would show up early if a call received a new datagram
  std::string got;
  for (int i = 0; i < 12; ++i) {
    char c = 0;
    ASSERT_EQ(s.Read(&c, 1), 1) << "call " << i + 1;
    got += c;
    EXPECT_EQ(s.PendingSize(), static_cast<size_t>(11 - i));
  }
  EXPECT_EQ(got, "=0123456789\r");
  EXPECT_EQ(ReadAll(s), "#");
}

TEST(UdpStream, ReadWithMaxZeroReceivesAndKeepsTheDatagram) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port()));
  ASSERT_TRUE(s.Open());
  dev.Send(s.LocalPort(), "=abc\r");
  char c;
  EXPECT_EQ(s.Read(&c, 0), 0);
  EXPECT_EQ(s.PendingSize(), 5u);
  EXPECT_EQ(ReadAll(s), "=abc\r");
}

TEST(UdpStream, ReadTimesOutWithNothingPending) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port(), 30));
  ASSERT_TRUE(s.Open());
  // Where the read ended is read on the wait clock, which only its waits move; the wall shows it
  // really waited.
  wait_test::SteppedClock clock;
  const int64_t t0 = clock.Peek();
  char c;
  const auto wall0 = Clock::now();
  EXPECT_EQ(s.Read(&c, 1), 0);
  const int64_t ms = MsSince(wall0);
  EXPECT_EQ(clock.Peek() - t0, 30) << "the read must end at its time-out";
  EXPECT_GE(ms, 29) << "time-out 30 ms, took " << ms;
}

TEST(UdpStream, TimeOutZeroWaitsForTheDatagram) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port(), 0));
  ASSERT_TRUE(s.Open());
  uint16_t port = s.LocalPort();
  // The clock starts before the sender does, so the datagram is sent at least 60 ms after it
  // however the threads are scheduled; a read that did not wait would come back empty.
  auto t0 = Clock::now();
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    dev.Send(port, "=late");
  });
  EXPECT_EQ(ReadAll(s), "=late");
  EXPECT_GE(MsSince(t0), 60);
  late.join();
}

TEST(UdpStream, ReceiveFromReportsTheSenderAndLeavesPendingAlone) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port()));
  ASSERT_TRUE(s.Open());
  dev.Send(s.LocalPort(), "=12");
  char c;
  ASSERT_EQ(s.Read(&c, 1), 1);
  dev.Send(s.LocalPort(), "=xyz");
  std::string addr;
  uint16_t port = 0;
  std::vector<uint8_t> d = s.ReceiveFrom(&addr, &port, true);
  EXPECT_EQ(std::string(d.begin(), d.end()), "=xyz");
  EXPECT_EQ(addr, "127.0.0.1");
  EXPECT_EQ(port, dev.Port());
  EXPECT_EQ(s.PendingSize(), 2u);
  EXPECT_TRUE(s.ReceiveFrom(nullptr, nullptr, true).empty());
}

TEST(UdpStream, NoWaitOnAnEmptyQueueReturnsAtOnceWhateverTheTimeOut) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port(), 5000));
  ASSERT_TRUE(s.Open());
  std::string addr = "junk";
  uint16_t port = 99;
  // No real waits: a call that waited would come back at once and show its wait on the clock.
  wait_test::SteppedClock clock(wait_test::SteppedClock::Waits::kNone);
  const int64_t t0 = clock.Peek();
  EXPECT_TRUE(s.ReceiveFrom(&addr, &port, true).empty());
  EXPECT_EQ(addr, "");
  EXPECT_EQ(port, 0);
  s.ClearRx();
  EXPECT_EQ(clock.LongestWaitMs(), 0) << "neither call may wait for the 5000 ms time-out";
  EXPECT_EQ(clock.Peek(), t0);
}

TEST(UdpStream, ClearRxDropsPendingAndQueuedDatagramsEmptyAndForeignOnesIncluded) {
  Device dev;
  Device stranger(kLoopback2);
  CStreamComm_RadUDP s(Param(dev.Port()));
  ASSERT_TRUE(s.Open());
  dev.Send(s.LocalPort(), "=1\r=2\r");
  char c;
  ASSERT_EQ(s.Read(&c, 1), 1);
  dev.Send(s.LocalPort(), "=3\r");
  dev.Send(s.LocalPort(), "");  // an empty datagram must not stop the draining
  stranger.Send(s.LocalPort(), "=x\r");  // nor one from another address
  dev.Send(s.LocalPort(), "=4\r");
  s.ClearRx();
  EXPECT_EQ(s.PendingSize(), 0u);
  EXPECT_EQ(s.Read(&c, 1), 0);
}

// Datagrams from another address that keep coming hold neither a read nor the input drain
// beyond the link's read time-out. The flood moves the clock on with each look at it and always has
// a datagram queued when the stream looks, so only the time-out can end the call; one that missed
// it would go on to the flood's end, a hundred times further.
TEST(UdpStream, AFloodFromAnotherAddressHoldsNoReadOrDrainBeyondTheTimeOut) {
  struct Case {
    const char* name;
    std::function<void(CStreamComm_RadUDP&)> act;
  };
  const Case cases[] = {
      {"read", [](CStreamComm_RadUDP& s) {
         char c;
         EXPECT_EQ(s.Read(&c, 1), 0);
       }},
      {"receive", [](CStreamComm_RadUDP& s) { EXPECT_TRUE(s.ReceiveFrom(nullptr, nullptr, false).empty()); }},
      {"drain", [](CStreamComm_RadUDP& s) { s.ClearRx(); }},
  };
  constexpr int64_t kTimeOutMs = 200;
  Device dev;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStreamComm_RadUDP s(Param(dev.Port(), kTimeOutMs));
    ASSERT_TRUE(s.Open());
    udp_test::UdpFlood flood(s.LocalPort(), 100 * kTimeOutMs);
    ASSERT_TRUE(flood.Running());
    const int64_t t0 = flood.Peek();
    c.act(s);
    const int64_t took = flood.Peek() - t0;
    EXPECT_GE(took, kTimeOutMs);
    EXPECT_LE(took, kTimeOutMs + kLooksPast);
  }
}

// The input drain throws away what is queued without waiting for more, but it cannot be held by a
// flood that outlasts the link's time-out by far: it stops at the time-out with datagrams still
// coming, on each socket of the rotating stream in turn, and leaves nothing of a reply pending.
TEST(UdpStream, ADrainUnderAnEndlessFloodStopsAtTheTimeOutOfEachSocket) {
  struct Case {
    const char* name;
    int timeOutMs;
    bool rotating;
  };
  const Case cases[] = {
      {"one socket", 200, false},
      {"one socket, long time-out", 5000, false},
      {"three sockets", 200, true},
  };
  Device dev;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStreamComm_RadCompoundUDP rotating(Param(dev.Port(), c.timeOutMs));
    CStreamComm_RadUDP single(Param(dev.Port(), c.timeOutMs));
    HV::IStreamComm& stream = c.rotating ? static_cast<HV::IStreamComm&>(rotating) : single;
    ASSERT_TRUE(stream.Open());
    std::vector<CStreamComm_RadUDP*> sockets{&single};
    if (c.rotating) sockets = {&rotating.Socket(0), &rotating.Socket(1), &rotating.Socket(2)};
    // The rest of a reply left pending on each socket.
    std::vector<uint16_t> ports;
    for (CStreamComm_RadUDP* s : sockets) {
      ports.push_back(s->LocalPort());
      dev.Send(s->LocalPort(), "=12\r");
      char first;
      ASSERT_EQ(s->Read(&first, 1), 1);
    }
    udp_test::UdpFlood flood(ports, 100 * static_cast<int64_t>(c.timeOutMs));
    ASSERT_TRUE(flood.Running());
    const int64_t t0 = flood.Peek();
    stream.ClearRx();
    const int64_t took = flood.Peek() - t0;
    const int64_t bound = static_cast<int64_t>(sockets.size()) * c.timeOutMs;
    EXPECT_GE(took, bound);
    EXPECT_LE(took, bound + static_cast<int64_t>(sockets.size()) * kLooksPast);
    for (CStreamComm_RadUDP* s : sockets) EXPECT_EQ(s->PendingSize(), 0u);
  }
}

TEST(UdpStream, NextSocketMovesToANewSocketSoOldRepliesAreNeverSeen) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port()));
  ASSERT_TRUE(s.Open());
  uint16_t old = s.LocalPort();
  dev.Send(old, "=stale");
  s.NextSocket();
  EXPECT_TRUE(s.IsOpen());
  EXPECT_NE(s.LocalPort(), 0);
  char buf[8];
  EXPECT_EQ(s.Read(buf, 8), 0);
}

TEST(UdpStream, DatagramLongerThanTheBufferIsCutTo1500Bytes) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port()));
  ASSERT_TRUE(s.Open());
  std::string big(2200, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 26);
  dev.Send(s.LocalPort(), big);
  std::vector<char> buf(4000);
  ASSERT_EQ(s.Read(buf.data(), 4000), 1500);
  EXPECT_EQ(std::string(buf.data(), 1500), big.substr(0, 1500));
  EXPECT_EQ(s.Read(buf.data(), 4000), 0);  // the rest is gone, not a second datagram
  dev.Send(s.LocalPort(), big);
  std::vector<uint8_t> d = s.ReceiveFrom(nullptr, nullptr, true);
  EXPECT_EQ(d.size(), 1500u);
}

// Replies count only when they come from the device's address.
TEST(UdpStream, DatagramsFromAnotherAddressAreDiscarded) {
  Device dev;
  Device stranger(kLoopback2);
  struct Case {
    std::string host;
    bool strangerAccepted;
  } cases[] = {{"127.0.0.1", false}, {"localhost", false}, {"255.255.255.255", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    CStreamComm_RadUDP s(Param(dev.Port(), 30, c.host));
    ASSERT_TRUE(s.Open());
    stranger.Send(s.LocalPort(), "=evil");
    dev.Send(s.LocalPort(), "=good");
    EXPECT_EQ(ReadAll(s), c.strangerAccepted ? "=evil" : "=good");
    s.ClearRx();
    stranger.Send(s.LocalPort(), "=evil");
    std::string addr;
    std::vector<uint8_t> d = s.ReceiveFrom(&addr, nullptr, true);
    EXPECT_EQ(std::string(d.begin(), d.end()), c.strangerAccepted ? "=evil" : "");
    EXPECT_EQ(addr, c.strangerAccepted ? "127.0.0.2" : "");
    stranger.Send(s.LocalPort(), "=evil");
    EXPECT_EQ(ReadAll(s), c.strangerAccepted ? "=evil" : "");
  }
}

TEST(UdpStream, HostThatDoesNotResolveSendsAndAcceptsNothing) {
  Device dev;
  CStreamComm_RadUDP s(Param(dev.Port(), 30, ""));
  ASSERT_TRUE(s.Open());
  EXPECT_FALSE(s.Write("x", 1));
  dev.Send(s.LocalPort(), "=who");
  char buf[8];
  EXPECT_EQ(s.Read(buf, 8), 0);
}

TEST(UdpStream, BroadcastNeedsAnOpenStream) {
  CStreamComm_RadUDP s(Param(11880));
  EXPECT_FALSE(s.Broadcast("x", 1));
}

class CompoundUdp : public ::testing::Test {
 protected:
  Device dev;
  // 30 ms: for reads that must find nothing, or a datagram already queued.
  CStreamComm_RadCompoundUDP s{Param(dev.Port(), 30)};
};

TEST_F(CompoundUdp, RotatesOverThreeSocketsOnThreeLocalPorts) {
  dev.StartEcho();
  // The echo thread answers when it is scheduled: these reads wait as long as a reply may take.
  CStreamComm_RadCompoundUDP link{Param(dev.Port(), 5000)};
  ASSERT_TRUE(link.Open());
  std::set<uint16_t> ports;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(link.Current(), i);
    EXPECT_TRUE(link.IsOpen());
    ports.insert(link.Socket(i).LocalPort());
    std::string cmd = ":j" + std::to_string(i) + "\r";
    ASSERT_TRUE(link.Write(cmd.data(), static_cast<int>(cmd.size())));
    EXPECT_EQ(ReadAll(link), "=" + cmd);
    link.NextSocket();
  }
  EXPECT_EQ(ports.size(), 3u);
  EXPECT_EQ(link.Current(), 0);  // three moves bring it back
}

TEST_F(CompoundUdp, LateReplyLandsOnASocketTheNextConversationDoesNotRead) {
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.Write(":j1\r", 4));
  uint16_t asked = 0;
  EXPECT_EQ(dev.Receive(&asked), ":j1\r");
  EXPECT_EQ(asked, s.Socket(0).LocalPort());
  // The conversation gave up; the next one moves on before the device's reply comes.
  s.NextSocket();
  dev.Send(asked, "=late\r");
  ASSERT_TRUE(s.Write(":j1\r", 4));
  EXPECT_EQ(dev.Receive(&asked), ":j1\r");
  EXPECT_EQ(asked, s.Socket(1).LocalPort());
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  dev.Send(asked, "=fresh\r");
  EXPECT_EQ(ReadAll(s), "=fresh\r");
}

TEST_F(CompoundUdp, ClearRxDrainsAllThreeSockets) {
  ASSERT_TRUE(s.Open());
  for (int i = 0; i < 3; ++i) {
    dev.Send(s.Socket(i).LocalPort(), "=a" + std::to_string(i));
    dev.Send(s.Socket(i).LocalPort(), "=b" + std::to_string(i));
  }
  char c;
  ASSERT_EQ(s.Read(&c, 1), 1);  // leaves bytes pending on socket 0
  s.ClearRx();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.Socket(i).PendingSize(), 0u);
    EXPECT_TRUE(s.Socket(i).ReceiveFrom(nullptr, nullptr, true).empty()) << "socket " << i;
  }
}

TEST_F(CompoundUdp, OpenCloseKeepTheCurrentSocket) {
  s.NextSocket();
  ASSERT_TRUE(s.Open());
  EXPECT_EQ(s.Current(), 1);
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.Current(), 1);
  ASSERT_TRUE(s.Open());
  EXPECT_TRUE(s.IsOpen());
  // IsOpen looks at the current socket only.
  s.Socket(1).Close();
  EXPECT_FALSE(s.IsOpen());
  s.NextSocket();
  EXPECT_TRUE(s.IsOpen());
}

TEST_F(CompoundUdp, ReceiveFromAndReadGoToTheCurrentSocket) {
  ASSERT_TRUE(s.Open());
  dev.Send(s.Socket(2).LocalPort(), "=two");
  EXPECT_TRUE(s.ReceiveFrom(nullptr, nullptr, true).empty());
  s.NextSocket();
  s.NextSocket();
  std::string addr;
  std::vector<uint8_t> d = s.ReceiveFrom(&addr, nullptr, true);
  EXPECT_EQ(std::string(d.begin(), d.end()), "=two");
  EXPECT_EQ(addr, "127.0.0.1");
}

TEST(UdpStream, FailuresTraceTheirReasonButATimeOutDoesNot) {
  using Lines = std::vector<std::string>;
  plat::ScopedDebugCapture trace;
  // Port 0 is no destination: the system refuses the datagram.
  CStreamComm_RadUDP s(Param(0, 20));
  EXPECT_FALSE(s.Write("x", 1));
  EXPECT_EQ(trace.Lines(), Lines{"UDP 127.0.0.1:0: write failed: link not open"});
  trace.Clear();
  ASSERT_TRUE(s.Open());
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);  // nothing came: a time-out, no failure
  s.ClearRx();
  EXPECT_TRUE(trace.Lines().empty());
  EXPECT_FALSE(s.Write("x", 1));
  EXPECT_FALSE(s.Broadcast("x", 1));
  EXPECT_EQ(trace.Lines(), (Lines{"UDP 127.0.0.1:0: write failed: sendto: Invalid argument",
                                  "UDP 127.0.0.1:0: broadcast failed: sendto: Invalid argument"}));
  trace.Clear();

  // A host that does not resolve: the look-up's reason, then why nothing can be sent.
  CStreamComm_RadUDP unresolved(Param(11880, 20, ""));
  ASSERT_TRUE(unresolved.Open());
  EXPECT_FALSE(unresolved.Write("x", 1));
  EXPECT_EQ(trace.Lines(), (Lines{"UDP :11880: open (host look-up) failed: empty host name",
                                  "UDP :11880: write failed: host did not resolve"}));
}

TEST(UdpStream, OpenThatGetsNoSocketTracesTheReason) {
  // The process may open no more descriptors: the socket cannot be made.
  const int next = ::dup(0);
  ASSERT_GE(next, 0);
  ::close(next);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  CStreamComm_RadUDP s(Param(11880, 20));
  plat::ScopedDebugCapture trace;
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const bool opened = s.Open();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(opened);
  EXPECT_EQ(trace.Lines(), std::vector<std::string>{"UDP 127.0.0.1:11880: open failed: socket: Too many open files"});
}

}  // namespace
