// Foreign traffic for the UDP tests (inside the loopback-only network namespace): senders on
// another loopback address, 127.0.0.2, that send small datagrams to one port on 127.0.0.1 in
// batches, as fast as they can, so that the target's queue stays full while the flood lasts. It
// lasts until Stop() or for at most kMaxMs, which bounds a wait that the flood would otherwise
// keep going.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace udp_test {

class UdpFlood {
 public:
  static constexpr uint32_t kFrom = 0x7F000002;  // 127.0.0.2
  static constexpr int64_t kMaxMs = 3000;
  static constexpr int64_t kStarted = 256;  // datagrams sent before the flood counts as running

  // Starts `senders` threads and returns once datagrams are arriving at the port.
  explicit UdpFlood(uint16_t toPort, int senders = 4) {
    for (int i = 0; i < senders; ++i) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(kFrom);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        continue;
      }
      fds_.push_back(fd);
      threads_.emplace_back([this, fd, toPort] { Send(fd, toPort); });
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxMs);
    while (sent_ < kStarted && !threads_.empty() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
  }
  ~UdpFlood() {
    Stop();
    for (int fd : fds_) ::close(fd);
  }
  UdpFlood(const UdpFlood&) = delete;
  UdpFlood& operator=(const UdpFlood&) = delete;

  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  // Whether the senders were set up and sending.
  bool Running() const { return !threads_.empty() && sent_ >= kStarted; }

 private:
  void Send(int fd, uint16_t toPort) {
    static char junk[] = "=junk\r";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(toPort);
    constexpr int kBatch = 64;
    iovec iov{junk, sizeof junk - 1};
    std::vector<mmsghdr> batch(kBatch);
    for (mmsghdr& m : batch) {
      m.msg_hdr = msghdr{};
      m.msg_hdr.msg_name = &to;
      m.msg_hdr.msg_namelen = sizeof to;
      m.msg_hdr.msg_iov = &iov;
      m.msg_hdr.msg_iovlen = 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxMs);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      const int n = ::sendmmsg(fd, batch.data(), kBatch, 0);
      if (n > 0) sent_ += n;
    }
  }

  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> sent_{0};
};

}  // namespace udp_test
