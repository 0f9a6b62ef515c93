// The host's local IPv4 addresses, for LAN discovery: one per address of every interface that is
// up, loopback included (so a tracker simulator on this machine, or in a loopback-only namespace,
// is found), in the order the system lists them. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/std/io_status.h"

namespace plat {

// Addresses in host byte order. On failure the list is empty and the status says why.
std::vector<uint32_t> LocalIpv4Addresses(IoStatus* status = nullptr);

}  // namespace plat
