// bench-links: hv_core
// Cost of one command conversation over the rotating UDP stream on loopback, against a peer that
// answers at once, beside a bare sendto/recvfrom exchange with the same peer in the same run.
// Prints both medians and their ratio (aim: the conversation within 1.5x of the bare exchange).
// The peer binds 127.0.0.1 only; run inside the loopback-only namespace (scripts/bench.sh).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/median_reporter.h"
#include "core/stream_comm.h"
#include "core/uart.h"

namespace {

constexpr char kReply[] = "=0A1B2C\r";  // a position-sized reply
constexpr char kCommand[] = ":j1\r";

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Answers every datagram at once with kReply, from 127.0.0.1.
class EchoPeer {
 public:
  EchoPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Run() {
    char buf[1500];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      if (::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
      ::sendto(fd_, kReply, sizeof kReply - 1, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

EchoPeer& Peer() {
  static EchoPeer peer;
  return peer;
}

// A channel with the protocol's kind of reader: one byte per read until CR.
class BenchUart : public HV::CUART {
 protected:
  void OnOpen(const HV::StreamCommParam&) override {}
  bool ReadReply(std::vector<uint8_t>& reply) override {
    reply.clear();
    uint8_t b = 0;
    while (stream->Read(&b, 1) == 1) {
      reply.push_back(b);
      if (b == '\r') return false;
    }
    return true;
  }
};

void BM_Conversation(benchmark::State& state) {
  BenchUart uart;
  HV::UDPStreamCommParam p;
  p.host = "127.0.0.1";
  p.port = Peer().Port();
  p.timeoutMs = 1000;
  uart.Open(p);
  uart.retries = 2;
  if (!uart.stream || !uart.stream->IsOpen()) {
    state.SkipWithError("UDP stream did not open");
    return;
  }
  const std::vector<uint8_t> cmd(kCommand, kCommand + sizeof kCommand - 1);
  std::vector<uint8_t> reply;
  for (auto _ : state) {
    if (uart.Conv(cmd, reply)) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
}

void BM_BareExchange(benchmark::State& state) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const sockaddr_in to = Loopback(Peer().Port());
  char buf[1500];
  for (auto _ : state) {
    ::sendto(fd, kCommand, sizeof kCommand - 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, nullptr, nullptr);
    if (n <= 0) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(buf);
  }
  ::close(fd);
}

BENCHMARK(BM_Conversation)->UseRealTime()->Repetitions(11)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareExchange)->UseRealTime()->Repetitions(11)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // The two measurements alternate repetition by repetition, so load from elsewhere on the
  // machine falls on both alike instead of on whichever runs first.
  if (!bench::InitializeInterleaved(argc, argv)) return 1;
  if (Peer().Port() == 0) {
    std::fprintf(stderr, "cannot bind the loopback peer\n");
    return 0;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double convUs = reporter.Median("BM_Conversation", 1e3);
  const double bareUs = reporter.Median("BM_BareExchange", 1e3);
  if (convUs >= 0 && bareUs > 0)
    std::printf("conversation median %.2f us, bare exchange median %.2f us, ratio %.2f (aim <= 1.5)\n", convUs,
                bareUs, convUs / bareUs);
  return 0;
}
