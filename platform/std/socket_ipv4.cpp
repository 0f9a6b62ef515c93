#include "platform/std/socket_ipv4.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace plat {

IoStatus ResolveIpv4(const std::string& host, uint32_t* address) {
  *address = 0;
  if (host.empty()) return IoStatus::Mistake("empty host name");
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
    *address = ntohl(a.s_addr);
    return IoStatus::Success();
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    if (rc == EAI_SYSTEM) return IoStatus::System("getaddrinfo " + host, errno);
    return IoStatus{IoErrorKind::kSystem, 0, "getaddrinfo " + host + ": " + ::gai_strerror(rc)};
  }
  for (addrinfo* p = list; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr) {
      sockaddr_in sin{};
      std::memcpy(&sin, p->ai_addr, sizeof sin);
      *address = ntohl(sin.sin_addr.s_addr);
      ::freeaddrinfo(list);
      return IoStatus::Success();
    }
  }
  ::freeaddrinfo(list);
  return IoStatus{IoErrorKind::kSystem, 0, "getaddrinfo " + host + ": no IPv4 address"};
}

std::string FormatIpv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace plat
