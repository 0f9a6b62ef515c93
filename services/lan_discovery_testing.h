// Test seams of the LAN discovery: the local addresses a search uses, and a refused broadcast.
// Tests only; set them before a search on the thread that runs it, and clear them after.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace HV::discovery_testing {

// The addresses (host byte order) a search listens on; an empty function restores the host's.
void SetLocalAddressSource(std::function<std::vector<uint32_t>()> source);
// Called before each broadcast with the sending address; true makes that send fail as a refusal
// of the system would. An empty function restores normal sending.
void SetBroadcastFault(std::function<bool(uint32_t fromAddress)> fails);

}  // namespace HV::discovery_testing
