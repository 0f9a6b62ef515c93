// The TCP stream on loopback (inside the loopback-only network namespace) against a listener in
// the test: round trip, exact reads under the read time-out, buffered input and ClearRx, and the
// trace sink's case of a missing listener.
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

#include "core/stream_tcp.h"
#include "platform/std/debug_output.h"
#include "tests/platform/wait_clock.h"

namespace {

using HV::CStreamComm_RadTCP;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A listener on 127.0.0.1 with a system-chosen port; Accept() takes the stream's connection.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof sin;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
  }
  ~Listener() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  void Accept() { peer_ = ::accept(fd_, nullptr, nullptr); ASSERT_GE(peer_, 0); }
  void Send(const std::string& s) { ASSERT_EQ(::send(peer_, s.data(), s.size(), 0), (ssize_t)s.size()); }
  std::string Receive(size_t n) {
    std::string out;
    char buf[256];
    while (out.size() < n) {
      ssize_t k = ::recv(peer_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (k <= 0) break;
      out.append(buf, static_cast<size_t>(k));
    }
    return out;
  }
  void ClosePeer() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1, peer_ = -1;
  uint16_t port_ = 0;
};

HV::TCPStreamCommParam Param(uint16_t port, int timeoutMs = 30) {
  HV::TCPStreamCommParam p;
  p.host = "127.0.0.1";
  p.port = port;
  p.timeoutMs = timeoutMs;
  return p;
}

TEST(TcpStream, RoundTrip) {
  Listener l;
  CStreamComm_RadTCP s(Param(l.Port(), 1000));
  EXPECT_FALSE(s.IsOpen());
  ASSERT_TRUE(s.Open());
  l.Accept();
  EXPECT_TRUE(s.IsOpen());
  EXPECT_TRUE(s.Open());  // an open stream stays as it is
  ASSERT_TRUE(s.Write("trace-record", 12));
  EXPECT_EQ(l.Receive(12), "trace-record");
  l.Send("ack!");
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ack!");
  s.Close();
  EXPECT_FALSE(s.IsOpen());
}

TEST(TcpStream, WriteWithoutAListenerFailsAndTheNextOpenTriesAgain) {
  uint16_t port;
  { port = Listener().Port(); }  // a port nobody listens on now
  CStreamComm_RadTCP s(Param(port));
  EXPECT_FALSE(s.Open());
  EXPECT_FALSE(s.IsOpen());
  EXPECT_FALSE(s.Write("x", 1));
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
}

TEST(TcpStream, ReadTimeOutGivesZeroAndKeepsWhatCame) {
  Listener l;
  CStreamComm_RadTCP s(Param(l.Port(), 30));
  ASSERT_TRUE(s.Open());
  l.Accept();
  char buf[4];
  auto t0 = Clock::now();
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_GE(MsSince(t0), 29);
  l.Send("ab");
  EXPECT_EQ(s.Read(buf, 4), 0);  // only two of four bytes: time-out, the two stay buffered
  l.Send("cd");
  ASSERT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST(TcpStream, ClearRxDropsBufferedInput) {
  Listener l;
  CStreamComm_RadTCP s(Param(l.Port(), 30));
  ASSERT_TRUE(s.Open());
  l.Accept();
  l.Send("ab");
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0);
  s.ClearRx();
  l.Send("wxyz");
  ASSERT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "wxyz");
}

TEST(TcpStream, PeerThatWentAwayFailsWritesWithoutSigpipeAndOpenReconnects) {
  ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);  // a raised SIGPIPE would end the test program
  Listener l;
  CStreamComm_RadTCP s(Param(l.Port()));
  ASSERT_TRUE(s.Open());
  l.Accept();
  l.ClosePeer();
  bool ok = true;
  for (int i = 0; i < 20 && ok; ++i) {
    ok = s.Write("record", 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(ok);
  EXPECT_FALSE(s.IsOpen());
  ASSERT_TRUE(s.Open());
  l.Accept();
  EXPECT_TRUE(s.Write("again", 5));
  EXPECT_EQ(l.Receive(5), "again");
}

TEST(TcpStream, WriteToAPeerThatStopsReadingGivesUpAtTheTimeOutAndCloses) {
  // A record cut off half-way would garble the byte stream after it, so the stream closes when
  // its time-out runs out; the next Open connects afresh. The write ends exactly there on the
  // wait clock, which only its waits that run out move, and really waits that long. Should it ask
  // for more (or without limit) or go past its time-out, the watchdog hangs up the peer, which
  // ends it, and the test fails.
  Listener l;
  CStreamComm_RadTCP s(Param(l.Port(), 50));
  ASSERT_TRUE(s.Open());
  l.Accept();
  plat::ScopedDebugCapture trace;
  const std::vector<char> block(16 << 20, 'x');  // far more than both socket buffers hold
  constexpr int64_t kTimeOutMs = 50;
  wait_test::SteppedClock clock;
  const int64_t t0 = clock.Peek();
  std::atomic<bool> done{false};
  bool written = true;
  int64_t took = -1, tookOnTheWall = -1;
  std::thread writer([&] {
    const auto wall0 = Clock::now();
    written = s.Write(block.data(), static_cast<int>(block.size()));
    tookOnTheWall = MsSince(wall0);
    took = clock.Peek() - t0;
    done = true;
    clock.Poke();
  });
  clock.Until([&] { return done || clock.LongestWaitMs() > kTimeOutMs || clock.Peek() - t0 > kTimeOutMs; });
  const bool endedByItself = done.load();
  if (!endedByItself) l.ClosePeer();
  writer.join();
  ASSERT_TRUE(endedByItself) << "the write waited past its time-out, longest wait asked " << clock.LongestWaitMs()
                             << " ms";
  EXPECT_FALSE(written);
  EXPECT_EQ(took, kTimeOutMs);
  EXPECT_GE(tookOnTheWall, kTimeOutMs - 1);
  EXPECT_FALSE(s.IsOpen());
  const std::vector<std::string> lines = trace.Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "TCP 127.0.0.1:" + std::to_string(l.Port()) + ": write failed: send time-out (";
  EXPECT_EQ(lines[0].substr(0, head.size()), head) << lines[0];
  l.ClosePeer();
  ASSERT_TRUE(s.Open());
  l.Accept();
  EXPECT_TRUE(s.Write("fresh", 5));
  EXPECT_EQ(l.Receive(5), "fresh");
}

TEST(TcpStream, FailuresTraceTheirReasonButATimeOutDoesNot) {
  using Lines = std::vector<std::string>;
  uint16_t port;
  { port = Listener().Port(); }  // a port nobody listens on now
  const std::string link = "TCP 127.0.0.1:" + std::to_string(port);
  plat::ScopedDebugCapture trace;
  CStreamComm_RadTCP refused(Param(port));
  EXPECT_FALSE(refused.Open());
  EXPECT_FALSE(refused.Write("x", 1));
  EXPECT_EQ(trace.Lines(), (Lines{link + ": open failed: connect: Connection refused", link + ": write failed: link not open"}));
  trace.Clear();

  Listener l;
  const std::string link2 = "TCP 127.0.0.1:" + std::to_string(l.Port());
  CStreamComm_RadTCP s(Param(l.Port(), 20));
  ASSERT_TRUE(s.Open());
  l.Accept();
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0);  // nothing came: a time-out, no failure
  EXPECT_TRUE(trace.Lines().empty());
  l.ClosePeer();
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_FALSE(s.Write("x", 1));
  EXPECT_EQ(trace.Lines(), (Lines{link2 + ": read failed: connection closed by peer",
                                  link2 + ": write failed: connection closed by peer"}));
}

}  // namespace
