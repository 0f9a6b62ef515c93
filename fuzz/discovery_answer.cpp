// fuzz-links: lvm_services
// Feeds arbitrary datagrams to the discovery answer handling: the answer check on the whole input,
// then the input cut into datagrams (a sender byte whose top bit picks one of two listeners, a
// length byte, then that many bytes) through the listeners' read handler and into the list of found devices.
// Checks the bounds and that every listed device came from a well-formed answer.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "services/lan_discovery.h"

namespace {

void Check(bool cond) {
  if (!cond) std::abort();
}

bool IsUpperHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool WellFormed(const std::vector<uint8_t>& b) {
  if (b.size() != 8 || b[0] != '=' || b[7] != '\r') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!IsUpperHexDigit(b[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> whole(data, data + size);
  uint32_t version = 0xDEADBEEF;
  const bool valid = HV::ParseDiscoveryAnswer(whole, &version);
  Check(valid == WellFormed(whole));
  Check(valid ? version <= 0xFFFFFF : version == 0xDEADBEEF);

  // Two listeners' lists; senders 127.0.0.1 to 127.0.0.40.
  std::vector<HV::BroadcastReplyList> lists(2);
  size_t pos = 0;
  while (pos + 2 <= size) {
    const uint8_t sender = data[pos++];
    const uint8_t length = data[pos++];
    const size_t len = length <= size - pos ? length : size - pos;
    const std::string peer = "127.0.0." + std::to_string(1 + (sender & 0x7F) % 40);
    HV::OnBroadcastReply(lists[sender & 0x80 ? 1 : 0], data + pos, len, peer);
    pos += len;
  }
  for (const auto& list : lists) {
    Check(list.size() <= HV::kMaxRepliesPerAddress);
    for (const auto& r : list) Check(r.bytes.size() <= HV::kKeptReplyBytes);
  }

  ConnectionSettings settings;
  settings.resends = 2;
  settings.timeoutMs = 200;
  size_t names = 0;
  const auto found = HV::CollectFoundDevices(
      lists, settings, [&](const ConnectionSettings& s, uint32_t v, int64_t) {
        ++names;
        Check(v <= 0xFFFFFF);
        return s.ip;
      });
  Check(found.size() <= HV::kMaxFoundDevices);
  Check(names == found.size());
  std::set<std::string> ips;
  for (const auto& d : found) {
    Check(ips.insert(d.ip).second);
    Check(d.name == d.ip);
    bool fromAnAnswer = false;
    for (const auto& list : lists)
      for (const auto& r : list) {
        uint32_t v = 0;
        fromAnAnswer = fromAnAnswer || (r.peerIp == d.ip && WellFormed(r.bytes) &&
                                        HV::ParseDiscoveryAnswer(r.bytes, &v) && v == d.version);
      }
    Check(fromAnAnswer);
  }
  return 0;
}
