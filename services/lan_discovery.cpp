// LAN discovery: listeners per local address, the broadcast passes and the answers.
#include "services/lan_discovery.h"

#include <cerrno>

#include <atomic>
#include <optional>
#include <thread>

#include "core/bytes.h"
#include "core/clock.h"
#include "platform/std/debug_output.h"
#include "platform/std/local_addresses.h"
#include "platform/std/socket_udp.h"
#include "platform/std/time_source.h"
#include "services/dlog.h"
#include "services/lan_discovery_testing.h"
#include "services/rtl_util.h"

namespace HV {

namespace {

constexpr int kPasses = 3;
constexpr int kPauseAfterBroadcastMs = 100;
// How long a listener's receive call waits before it looks at its stop flag again.
constexpr int64_t kListenerPollMs = 10;

std::function<std::vector<uint32_t>()>& AddressSource() {
  static std::function<std::vector<uint32_t>()> source;
  return source;
}

std::function<bool(uint32_t)>& BroadcastFault() {
  static std::function<bool(uint32_t)> fails;
  return fails;
}

std::vector<uint32_t> LocalAddresses() {
  const auto& source = AddressSource();
  return source ? source() : plat::LocalIpv4Addresses();
}

// One UDP socket bound to a local address (port chosen by the system) with its receiving thread,
// which appends every datagram to the listener's own list. The calling thread broadcasts through
// the same socket, so the answers come back to it; it reads the list only after Stop, which has
// joined the thread, and Stop runs before the list is freed.
class DiscoveryListener {
 public:
  explicit DiscoveryListener(uint32_t address) : address_(address) {}
  ~DiscoveryListener() { Stop(); }
  DiscoveryListener(const DiscoveryListener&) = delete;
  DiscoveryListener& operator=(const DiscoveryListener&) = delete;

  plat::IoStatus Start() {
    plat::IoStatus s = socket_.Open(address_, 0);
    if (!s) return s;
    thread_ = std::thread([this] { Run(); });
    return s;
  }

  plat::IoStatus Broadcast(uint16_t port) {
    const auto& fails = BroadcastFault();
    if (fails && fails(address_)) return plat::IoStatus::System("sendto", EACCES);
    return socket_.SendTo({plat::kIpv4Broadcast, port}, kDiscoveryQuery, sizeof kDiscoveryQuery - 1);
  }

  // Ends the receiving thread, waits for it, and closes the socket. Idempotent.
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    socket_.Close();
  }

  // Only after Stop.
  BroadcastReplyList TakeReplies() { return std::move(replies_); }
  uint32_t Address() const { return address_; }

 private:
  void Run() {
    uint8_t buffer[kKeptReplyBytes];
    while (!stop_.load()) {
      plat::UdpReceived got;
      const plat::IoStatus s = socket_.Receive(buffer, sizeof buffer, kListenerPollMs, std::nullopt, &got);
      if (s.kind == plat::IoErrorKind::kTimedOut) continue;
      if (!s) {
        plat::DebugOutput("Broadcast: listener on " + plat::FormatIpv4(address_) + " ends: " + s.text);
        return;
      }
      OnBroadcastReply(replies_, buffer, got.size, plat::FormatIpv4(got.from.address));
    }
  }

  const uint32_t address_;
  plat::UdpSocket socket_;
  BroadcastReplyList replies_;  // written by the thread only, until Stop has joined it
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::vector<std::string> GetLocalAddresses() {
  std::vector<std::string> out;
  for (uint32_t a : LocalAddresses()) out.push_back(ToStdString(plat::FormatIpv4(a)));
  return out;
}

void OnBroadcastReply(BroadcastReplyList& list, const uint8_t* data, size_t size,
                      const std::string& peerIp) {
  if (list.size() >= kMaxRepliesPerAddress) return;
  const size_t kept = size < kKeptReplyBytes ? size : kKeptReplyBytes;
  list.push_back({std::vector<uint8_t>(data, data + kept), peerIp});
}

bool ParseDiscoveryAnswer(const std::vector<uint8_t>& bytes, uint32_t* version) {
  if (bytes.size() != kDiscoveryAnswerSize || bytes[0] != '=' || bytes[7] != '\r') return false;
  int32_t value = 0;
  if (!HexToIntBE(SubBytesN(bytes, 1, 6), value)) return false;
  if (version) *version = static_cast<uint32_t>(value);
  return true;
}

std::vector<FoundDevice> CollectFoundDevices(const std::vector<BroadcastReplyList>& lists,
                                             const ConnectionSettings& settings,
                                             const FoundDeviceNameCallback& nameCallback) {
  std::vector<FoundDevice> result;
  std::optional<int64_t> namesUntil;  // set at the first name read
  for (const BroadcastReplyList& list : lists) {
    for (const BroadcastReply& reply : list) {
      const std::string ip = ToStdString(reply.peerIp);
      uint32_t version = 0;
      if (!ParseDiscoveryAnswer(reply.bytes, &version)) {
        CDLog::Instance().LogInfo("Broadcast: unexpected response from " + ip);
        continue;
      }
      bool known = false;
      for (const FoundDevice& d : result) known = known || d.ip == ip;
      if (known || result.size() >= kMaxFoundDevices) continue;
      std::string name;
      if (nameCallback) {
        if (!namesUntil) namesUntil = plat::MonoMs() + kNameReadsBudgetMs;
        if (plat::MonoMs() < *namesUntil) {
          ConnectionSettings copy = settings;
          copy.ip = ip;
          name = nameCallback(copy, version, *namesUntil);
        }
      }
      result.push_back({version, ip, std::move(name)});
    }
  }
  return result;
}

std::vector<FoundDevice> FindDevicesByBroadcast(const ConnectionSettings& settings,
                                                const FoundDeviceNameCallback& nameCallback) {
  const std::unique_ptr<StreamCommParam> param = MakeStreamCommParam(settings);
  const auto* udp = dynamic_cast<const UDPStreamCommParam*>(param.get());
  if (udp == nullptr) return {};
  const uint16_t port = udp->port;

  std::vector<std::unique_ptr<DiscoveryListener>> listeners;
  for (uint32_t address : LocalAddresses()) {
    auto listener = std::make_unique<DiscoveryListener>(address);
    const plat::IoStatus s = listener->Start();
    if (!s) {
      plat::DebugOutput("Broadcast: no listener on " + plat::FormatIpv4(address) + ": " + s.text);
      continue;
    }
    listeners.push_back(std::move(listener));
  }

  for (int pass = 0; pass < kPasses; ++pass) {
    for (const auto& listener : listeners) {
      const plat::IoStatus s = listener->Broadcast(port);
      if (!s)
        plat::DebugOutput("Broadcast: send from " + plat::FormatIpv4(listener->Address()) +
                          " failed: " + s.text);
      SleepMs(kPauseAfterBroadcastMs);
    }
  }

  std::vector<BroadcastReplyList> lists;
  for (const auto& listener : listeners) {
    listener->Stop();
    lists.push_back(listener->TakeReplies());
  }
  listeners.clear();
  return CollectFoundDevices(lists, settings, nameCallback);
}

namespace discovery_testing {

void SetLocalAddressSource(std::function<std::vector<uint32_t>()> source) {
  AddressSource() = std::move(source);
}

void SetBroadcastFault(std::function<bool(uint32_t fromAddress)> fails) {
  BroadcastFault() = std::move(fails);
}

}  // namespace discovery_testing

}  // namespace HV
