// Finding trackers on the local network: the board-version inquiry ":e1\r" is broadcast to UDP
// port 11880 from every local IPv4 address, answers are collected for a fixed time by one
// listener thread per address, one entry is kept per answering address and, when asked, each
// device's name is read. The search runs on the calling thread (the UI thread) and blocks it;
// only the listeners' own threads write their reply lists, and every listener has stopped before
// its list is read or freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream_comm.h"
#include "services/connection_settings.h"

namespace HV {

// One search result.
struct FoundDevice {
  uint32_t version = 0;  // the answer's 24-bit value, first digit pair most significant
  std::string ip;        // the sender's address, dotted
  std::string name;      // the device's name (UTF-8); empty when not wanted or not read
};

// One datagram received by a listener.
struct BroadcastReply {
  std::vector<uint8_t> bytes;  // at most kKeptReplyBytes of it
  std::string peerIp;          // the sender's address, dotted
};
using BroadcastReplyList = std::vector<BroadcastReply>;

// Reads the name of a found device; gets the record with the device's address, the answer's
// version and the monotonic time (plat::MonoMs) at which the read gives up, leaving the name
// empty. An empty function means no names are wanted.
using FoundDeviceNameCallback =
    std::function<std::string(const ConnectionSettings& settings, uint32_t version, int64_t untilMonoMs)>;

// Bounds that keep a flood of datagrams from growing the search without limit.
inline constexpr size_t kMaxRepliesPerAddress = 256;  // further datagrams are dropped
inline constexpr size_t kMaxFoundDevices = 32;         // further addresses are not listed
// A valid answer is 8 bytes; one byte more is kept so a longer datagram still reads as invalid.
inline constexpr size_t kDiscoveryAnswerSize = 8;
inline constexpr size_t kKeptReplyBytes = kDiscoveryAnswerSize + 1;

// The query datagram.
inline constexpr char kDiscoveryQuery[] = ":e1\r";
// Time-out of the name read when the stored one is 0 or less (which would wait for ever).
inline constexpr int kNameReadFallbackTimeoutMs = 200;
// The name reads of one search together hold the calling thread for at most about this long
// (from the first name read, on the monotonic clock; a register read under way is finished).
inline constexpr int64_t kNameReadsBudgetMs = 3000;

// The host's local IPv4 addresses (interfaces up, loopback included), dotted, in the system's
// order.
std::vector<std::string> GetLocalAddresses();

// The read handler of a listener: appends the datagram (its first kKeptReplyBytes bytes) and its
// sender to the list, unless the list already holds kMaxRepliesPerAddress replies.
void OnBroadcastReply(BroadcastReplyList& list, const uint8_t* data, size_t size,
                      const std::string& peerIp);

// A valid answer is exactly '=', six upper-case hex digits and CR; version gets their value.
bool ParseDiscoveryAnswer(const std::vector<uint8_t>& bytes, uint32_t* version);

// Turns the reply lists (in address order) into the result: invalid replies are logged
// ("Broadcast: unexpected response from <ip>") and skipped, the first valid reply of an address
// wins, at most kMaxFoundDevices entries; each new entry's name comes from the callback, given
// the settings with their ip set to the device's and the deadline that all name reads share
// (kNameReadsBudgetMs after the first). Once it has passed no name is read: the entry's name
// stays empty, as after a failed read.
std::vector<FoundDevice> CollectFoundDevices(const std::vector<BroadcastReplyList>& lists,
                                             const ConnectionSettings& settings,
                                             const FoundDeviceNameCallback& nameCallback);

// The whole search over every local address: three passes of one broadcast per address, each
// followed by 100 ms of waiting, then the listeners stop and the answers are collected. The
// settings must name the network (commType 0); for any other transport the result is empty.
// An address whose listener cannot be set up is left out, and a failed broadcast from one
// address does not end the search.
std::vector<FoundDevice> FindDevicesByBroadcast(const ConnectionSettings& settings,
                                                const FoundDeviceNameCallback& nameCallback);

// The search as the user interface asks for it: the stored time-out ("cxn.timeoutms"), 2 retries,
// and the devices' names read when withNames.
std::vector<FoundDevice> FindDevices(bool withNames);

// The name of the device at settings.ip: read over UDP (port 11880, the settings' time-out, or
// kNameReadFallbackTimeoutMs for a time-out of 0 or less, and their retries), without a
// handshake. Empty when the read fails or is not done when the monotonic clock reaches
// untilMonoMs. The version is not used.
std::string ReadFoundDeviceName(const ConnectionSettings& settings, uint32_t version, int64_t untilMonoMs);

// What ReadFoundDeviceName runs to read a name: given the UDP link parameters (address, port,
// time-out), the conversation's retries and the deadline, returns the name as 8-bit text, empty
// on failure.
// The default opens a short-lived device object on the link and reads its name registers; tests
// replace it to watch the parameters. An empty function restores the default. UI thread.
using DeviceNameReader =
    std::function<std::string(const UDPStreamCommParam& param, int retries, int64_t untilMonoMs)>;
void SetDeviceNameReader(DeviceNameReader reader);

}  // namespace HV
