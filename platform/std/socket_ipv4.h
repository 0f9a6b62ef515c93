// IPv4 address helpers for the socket wrappers: name or dotted-address resolution and dotted
// formatting. Addresses are in host byte order. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/std/io_status.h"

namespace plat {

constexpr uint32_t kIpv4Any = 0x00000000;        // 0.0.0.0
constexpr uint32_t kIpv4Loopback = 0x7F000001;   // 127.0.0.1
constexpr uint32_t kIpv4Broadcast = 0xFFFFFFFF;  // 255.255.255.255

struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

// A dotted IPv4 address is taken as it stands; anything else is looked up (getaddrinfo,
// AF_INET, first answer). An empty host is a caller's mistake.
IoStatus ResolveIpv4(const std::string& host, uint32_t* address);
// "a.b.c.d".
std::string FormatIpv4(uint32_t address);

}  // namespace plat
