// The POSIX UDP and TCP helpers on loopback (run inside the loopback-only network namespace):
// datagram truncation, the sender filter, receive time-outs, connect failures and sends that
// never raise SIGPIPE.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/std/socket_ipv4.h"
#include "platform/std/socket_tcp.h"
#include "platform/std/socket_udp.h"
#include "tests/platform/udp_flood.h"
#include "tests/platform/wait_clock.h"

namespace {

using plat::IoErrorKind;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kLoopback2 = 0x7F000002;  // 127.0.0.2, another loopback address

int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

TEST(Ipv4, ResolvesDottedAndNamesAndFormats) {
  uint32_t a = 0;
  ASSERT_TRUE(plat::ResolveIpv4("127.0.0.1", &a).Ok());
  EXPECT_EQ(a, plat::kIpv4Loopback);
  ASSERT_TRUE(plat::ResolveIpv4("255.255.255.255", &a).Ok());
  EXPECT_EQ(a, plat::kIpv4Broadcast);
  ASSERT_TRUE(plat::ResolveIpv4("localhost", &a).Ok());
  EXPECT_EQ(a >> 24, 127u);
  EXPECT_EQ(plat::ResolveIpv4("", &a).kind, IoErrorKind::kCallerMistake);
  EXPECT_EQ(plat::FormatIpv4(0x7F000102), "127.0.1.2");
}

class UdpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver.Open().Ok());
    ASSERT_TRUE(sender.Open(plat::kIpv4Loopback).Ok());
    ASSERT_NE(receiver.LocalPort(), 0);
  }
  void Send(plat::UdpSocket& from, const std::string& s) {
    ASSERT_TRUE(from.SendTo({plat::kIpv4Loopback, receiver.LocalPort()}, s.data(), s.size()).Ok());
  }
  plat::UdpSocket receiver, sender;
};

TEST_F(UdpPair, LongDatagramIsCutToTheBufferAndItsRestDropped) {
  std::string big(2000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Send(sender, big);
  Send(sender, "next");
  std::vector<char> buf(1500);
  plat::UdpReceived got;
  ASSERT_TRUE(receiver.Receive(buf.data(), buf.size(), 0, std::nullopt, &got).Ok());
  EXPECT_EQ(got.size, 1500u);
  EXPECT_TRUE(got.truncated);
  EXPECT_EQ(std::string(buf.data(), 1500), big.substr(0, 1500));
  ASSERT_TRUE(receiver.Receive(buf.data(), buf.size(), 0, std::nullopt, &got).Ok());
  EXPECT_EQ(std::string(buf.data(), got.size), "next");
  EXPECT_FALSE(got.truncated);
  EXPECT_EQ(got.from.address, plat::kIpv4Loopback);
  EXPECT_EQ(got.from.port, sender.LocalPort());
}

TEST_F(UdpPair, FilterDiscardsOtherSendersAndKeepsWaiting) {
  plat::UdpSocket stranger;
  ASSERT_TRUE(stranger.Open(kLoopback2).Ok());
  Send(stranger, "evil");
  Send(sender, "good");
  char buf[16];
  plat::UdpReceived got;
  ASSERT_TRUE(receiver.Receive(buf, sizeof buf, 1000, plat::kIpv4Loopback, &got).Ok());
  EXPECT_EQ(std::string(buf, got.size), "good");
  // A wait of 0 ends at the first datagram it discards; the next one is still queued.
  Send(stranger, "evil");
  Send(sender, "good");
  EXPECT_EQ(receiver.Receive(buf, sizeof buf, 0, plat::kIpv4Loopback, &got).kind, IoErrorKind::kTimedOut);
  ASSERT_TRUE(receiver.Receive(buf, sizeof buf, 0, plat::kIpv4Loopback, &got).Ok());
  EXPECT_EQ(std::string(buf, got.size), "good");
  // Only a stranger's datagram: the whole wait passes and nothing is received.
  Send(stranger, "evil");
  auto t0 = Clock::now();
  EXPECT_EQ(receiver.Receive(buf, sizeof buf, 30, plat::kIpv4Loopback, &got).kind, IoErrorKind::kTimedOut);
  EXPECT_GE(MsSince(t0), 29);
}

// Datagrams from elsewhere that never stop coming do not hold a wait beyond its deadline, nor end
// it before. The flood moves the clock on with each look at it and always has a datagram queued
// when the wait looks, so only the deadline can end the wait; a wait that missed it would go on to
// the flood's end, a hundred times further.
TEST_F(UdpPair, AFloodFromAnotherAddressEndsTheWaitAtItsDeadline) {
  // The most a wait may go past its deadline, in looks at the clock: the look that sets the
  // deadline and one round of the wait (a look for the time left, a datagram taken, a look at the
  // deadline).
  constexpr int64_t kLooksPast = 3;
  constexpr int64_t kFloodMs = 100 * 200;
  for (int64_t waitMs : {int64_t{0}, int64_t{200}}) {
    SCOPED_TRACE(waitMs);
    udp_test::UdpFlood flood(receiver.LocalPort(), kFloodMs);
    ASSERT_TRUE(flood.Running());
    char buf[16];
    plat::UdpReceived got;
    const int64_t t0 = flood.Peek();
    EXPECT_EQ(receiver.Receive(buf, sizeof buf, waitMs, plat::kIpv4Loopback, &got).kind, IoErrorKind::kTimedOut);
    const int64_t took = flood.Peek() - t0;
    EXPECT_GE(took, waitMs);
    EXPECT_LE(took, waitMs + kLooksPast);
  }
}

// A wait of 0 only looks at the queue: it never asks to wait on the socket, and its clock stands.
TEST_F(UdpPair, NoWaitReceiveOfAnEmptyQueueReturnsAtOnce) {
  wait_test::SteppedClock clock(wait_test::SteppedClock::Waits::kNone);
  char buf[4];
  plat::UdpReceived got;
  const int64_t t0 = clock.Peek();
  EXPECT_EQ(receiver.Receive(buf, sizeof buf, 0, std::nullopt, &got).kind, IoErrorKind::kTimedOut);
  EXPECT_EQ(clock.LongestWaitMs(), 0) << "a wait of 0 must not block";
  EXPECT_EQ(clock.Peek(), t0);
  EXPECT_EQ(got.size, 0u);
}

// A listener on 127.0.0.1 with a system-chosen port.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(plat::kIpv4Loopback);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    ::listen(fd, 4);
    socklen_t len = sizeof sin;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    port = ntohs(sin.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  uint16_t port = 0;
};

TEST(TcpSocket, SendToAClosedPeerFailsWithoutSigpipe) {
  // The default SIGPIPE action would end this test program.
  ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  Listener l;
  plat::TcpSocket s;
  ASSERT_TRUE(s.Connect({plat::kIpv4Loopback, l.port}).Ok());
  int peer = ::accept(l.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ::close(peer);
  plat::IoStatus st;
  // The first send after the peer closed may still be accepted; the reset then fails the next.
  for (int i = 0; i < 20 && st.Ok(); ++i) {
    st = s.SendAll("data", 4, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(st.kind, IoErrorKind::kSystem);
  EXPECT_TRUE(st.error == EPIPE || st.error == ECONNRESET) << st.text;
  EXPECT_FALSE(s.Connected());
}

TEST(TcpSocket, ConnectRefusedIsASystemFailure) {
  uint16_t port;
  {
    Listener gone;
    port = gone.port;
  }
  plat::TcpSocket s;
  plat::IoStatus st = s.Connect({plat::kIpv4Loopback, port});
  EXPECT_EQ(st.kind, IoErrorKind::kSystem);
  EXPECT_EQ(st.error, ECONNREFUSED) << st.text;
  EXPECT_FALSE(s.HasSocket());
}

TEST(TcpSocket, ExactReadKeepsPartialInputAcrossATimeOut) {
  Listener l;
  plat::TcpSocket s;
  ASSERT_TRUE(s.Connect({plat::kIpv4Loopback, l.port}).Ok());
  int peer = ::accept(l.fd, nullptr, nullptr);
  ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
  char buf[4];
  EXPECT_EQ(s.ReceiveExact(buf, 4, 30).kind, IoErrorKind::kTimedOut);
  ASSERT_EQ(::send(peer, "cd", 2, 0), 2);
  ASSERT_TRUE(s.ReceiveExact(buf, 4, 1000).Ok());
  EXPECT_EQ(std::string(buf, 4), "abcd");
  ::close(peer);
}

TEST(TcpSocket, SendToAPeerThatStopsReadingGivesUpAtItsDeadline) {
  // The peer accepts and never reads: once both socket buffers are full a send can only wait.
  // It waits no longer than its allowance: on the wait clock, which only the send's waits that
  // run out move, it ends exactly at its deadline, and really waits that long. Should it ask for
  // more (or without limit) or go past the deadline, the watchdog closes the peer (a reset, as
  // input is unread), which ends the send, and the test fails.
  Listener l;
  plat::TcpSocket s;
  ASSERT_TRUE(s.Connect({plat::kIpv4Loopback, l.port}).Ok());
  const int peer = ::accept(l.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  const std::vector<char> block(16 << 20, 'x');  // far more than both buffers hold
  constexpr int64_t kAllowanceMs = 50;
  wait_test::SteppedClock clock;
  const int64_t t0 = clock.Peek();
  std::atomic<bool> done{false};
  plat::IoStatus st;
  int64_t took = -1, tookOnTheWall = -1;
  std::thread sender([&] {
    const auto wall0 = Clock::now();
    st = s.SendAll(block.data(), block.size(), kAllowanceMs);
    tookOnTheWall = MsSince(wall0);
    took = clock.Peek() - t0;
    done = true;
    clock.Poke();
  });
  clock.Until([&] {
    return done || clock.LongestWaitMs() > kAllowanceMs || clock.Peek() - t0 > kAllowanceMs;
  });
  const bool endedByItself = done.load();
  ::close(peer);
  sender.join();
  ASSERT_TRUE(endedByItself) << "the send waited past its deadline, longest wait asked "
                             << clock.LongestWaitMs() << " ms";
  EXPECT_EQ(st.kind, IoErrorKind::kTimedOut) << st.text;
  EXPECT_EQ(took, kAllowanceMs);
  EXPECT_GE(tookOnTheWall, kAllowanceMs - 1);
}

}  // namespace
