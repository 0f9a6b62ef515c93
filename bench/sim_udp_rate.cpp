// bench-links: tracker_sim
// Commands per second that one client gets from the simulator over loopback UDP, against a bare
// UDP echo peer in the same run (the floor set by the kernel's loopback path). Run it inside the
// private network namespace: scripts/netns.sh ./build/bench/bench_sim_udp_rate
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "sim/simulator.h"

namespace {

int BoundSocket(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (port) *port = ntohs(a.sin_port);
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// The bare peer: answers every datagram with a fixed 8-byte reply, as fast as the kernel allows.
class EchoPeer {
 public:
  EchoPeer() : fd_(BoundSocket(&port_)), thread_([this] { Run(); }) {}
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Run() {
    char buf[1500];
    const char reply[] = "=030A01\r";
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) ::sendto(fd_, reply, 8, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  uint16_t port_ = 0;
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double g_bareRate = 0, g_simRate = 0;

// One command, one reply, over and over; records commands per second of the last run.
void Exchange(benchmark::State& state, uint16_t port, double* rate) {
  int fd = BoundSocket(nullptr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char cmd[] = ":j1\r";
  char buf[64];
  int64_t done = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ::sendto(fd, cmd, 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (::recv(fd, buf, sizeof buf, 0) <= 0) {
      state.SkipWithError("no reply");
      break;
    }
    ++done;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (s > 0) *rate = static_cast<double>(done) / s;
  state.SetItemsProcessed(done);
  ::close(fd);
}

void BM_BareUdpEcho(benchmark::State& state) {
  EchoPeer peer;
  Exchange(state, peer.Port(), &g_bareRate);
}
BENCHMARK(BM_BareUdpEcho)->UseRealTime();

void BM_SimulatorUdp(benchmark::State& state) {
  tracker_sim::Config c;
  c.logCapacity = 1000;
  tracker_sim::Simulator sim(c);
  sim.start();
  Exchange(state, sim.udpPort(), &g_simRate);
}
BENCHMARK(BM_SimulatorUdp)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("bare UDP echo: %.0f commands/s\nsimulator:     %.0f commands/s\nratio simulator/bare: %.2f (aim >= 0.5)\n",
              g_bareRate, g_simRate, g_bareRate > 0 ? g_simRate / g_bareRate : 0.0);
  return 0;
}
