// The command conversation over the real rotating UDP stream on loopback, against a tiny peer
// thread bound to 127.0.0.1: retries after a lost reply, and late replies that must never be
// taken as the answer to a later conversation. Run inside the loopback-only network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/stream_comm.h"
#include "core/stream_udp.h"
#include "core/uart.h"
#include "tests/core/uart_fakes.h"

namespace uart_test {
namespace {

// A peer on 127.0.0.1 that hands each datagram it gets to a handler; the handler answers by
// calling Send. Records the sender port of every datagram.
class LoopbackPeer {
 public:
  struct Datagram {
    std::string data;
    uint16_t fromPort;
  };
  using Handler = std::function<void(LoopbackPeer&, const Datagram&, int index)>;

  explicit LoopbackPeer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  void Send(const std::string& data, uint16_t toPort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(toPort);
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::vector<Datagram> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[1500];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      Datagram d{std::string(buf, static_cast<size_t>(n)), ntohs(from.sin_port)};
      int index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(d);
        index = static_cast<int>(received_.size()) - 1;
      }
      handler_(*this, d, index);
    }
  }

  Handler handler_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Datagram> received_;
};

class UartUdpTest : public ::testing::Test {
 protected:
  void OpenTo(uint16_t port, int32_t timeoutMs) {
    HV::UDPStreamCommParam p;
    p.host = "127.0.0.1";
    p.port = port;
    p.timeoutMs = timeoutMs;  // real time: the stream waits on its socket
    uart.Open(p);
    ASSERT_NE(uart.stream, nullptr);
    ASSERT_TRUE(uart.stream->IsOpen());
    ASSERT_NE(dynamic_cast<HV::CStreamComm_RadCompoundUDP*>(uart.stream.get()), nullptr);
  }
  bool Conv(const std::string& cmd) {
    reply.clear();
    return uart.Conv(Bytes(cmd), reply);
  }

  std::shared_ptr<FakeState> st = std::make_shared<FakeState>();  // hook log only
  TestUart uart{st};
  std::vector<uint8_t> reply;
};

TEST_F(UartUdpTest, ALostFirstReplyIsRecoveredByTheRetry) {
  // The peer ignores the first datagram (its reply is lost) and answers the second.
  LoopbackPeer peer([](LoopbackPeer& p, const LoopbackPeer::Datagram& d, int index) {
    if (index >= 1) p.Send("=0" + std::to_string(index) + "\r", d.fromPort);
  });
  ASSERT_NE(peer.Port(), 0);
  OpenTo(peer.Port(), 150);
  uart.retries = 2;

  EXPECT_FALSE(Conv(":e1\r"));
  EXPECT_EQ(Str(reply), "=01\r");
  const HV::ConvStats s = uart.GetStats();
  EXPECT_EQ(s.lastRetry, 1);
  EXPECT_EQ(s.resent, 1);
  EXPECT_EQ(s.resentSucceeded, 1);
  EXPECT_GE(s.lastMs, 150);  // one full read time-out

  const auto got = peer.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, ":e1\r");
  EXPECT_EQ(got[1].data, ":e1\r");
  // Both attempts of one conversation leave from the same socket.
  EXPECT_EQ(got[0].fromPort, got[1].fromPort);
}

TEST_F(UartUdpTest, ALateReplyIsNeverTakenByALaterConversation) {
  // Conversation A gets no answer in time. When B's command comes, the peer first sends A's late
  // reply (to A's port), then B's reply. B, C and D must each get their own reply: B reads
  // another socket, and D (back on A's socket) drains the late reply before it writes.
  std::mutex m;
  uint16_t portA = 0;
  LoopbackPeer peer([&](LoopbackPeer& p, const LoopbackPeer::Datagram& d, int index) {
    if (index == 0) {
      std::lock_guard<std::mutex> lock(m);
      portA = d.fromPort;
      return;
    }
    if (index == 1) {
      std::lock_guard<std::mutex> lock(m);
      p.Send("=late\r", portA);
    }
    // Built by append: g++ 12 at -O3 warns falsely (-Wrestrict) on "=" + std::string.
    p.Send(std::string("=").append(d.data, 1, 1).append("\r"), d.fromPort);
  });
  ASSERT_NE(peer.Port(), 0);
  OpenTo(peer.Port(), 150);
  uart.retries = 0;

  EXPECT_TRUE(Conv(":A\r"));
  EXPECT_FALSE(Conv(":B\r"));
  EXPECT_EQ(Str(reply), "=B\r");
  EXPECT_FALSE(Conv(":C\r"));
  EXPECT_EQ(Str(reply), "=C\r");
  EXPECT_FALSE(Conv(":D\r"));
  EXPECT_EQ(Str(reply), "=D\r");

  const auto got = peer.Received();
  ASSERT_EQ(got.size(), 4u);
  // Conversations rotate over three sockets: A and D share one, B and C each have their own.
  EXPECT_NE(got[0].fromPort, got[1].fromPort);
  EXPECT_NE(got[1].fromPort, got[2].fromPort);
  EXPECT_NE(got[0].fromPort, got[2].fromPort);
  EXPECT_EQ(got[0].fromPort, got[3].fromPort);
}

}  // namespace
}  // namespace uart_test
