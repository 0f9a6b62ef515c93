#include "platform/std/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace plat {

std::vector<uint32_t> LocalIpv4Addresses(IoStatus* status) {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    if (status) *status = IoStatus::System("getifaddrs", errno);
    return out;
  }
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    out.push_back(ntohl(sin->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  if (status) *status = IoStatus::Success();
  return out;
}

}  // namespace plat
